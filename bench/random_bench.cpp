// random_device::operator() against std::random_device with its default token.
#include <benchmark/benchmark.h>

#include <random>

#include "zorvic/random/random_device.hpp"

namespace {

// The device is constructed before the loop, so only the draws are timed, one per iteration.
void zorvic_random_device(benchmark::State& state) {
  zorvic::random::random_device rd;
  for (auto _ : state) benchmark::DoNotOptimize(rd());
}
void zorvic_random_device_urandom(benchmark::State& state) {
  zorvic::random::random_device rd("/dev/urandom");
  for (auto _ : state) benchmark::DoNotOptimize(rd());
}
void std_random_device(benchmark::State& state) {
  std::random_device rd;
  for (auto _ : state) benchmark::DoNotOptimize(rd());
}
// The meaning of a token is up to the standard library, and the constructor throws if it cannot
// open a device for it.
void std_random_device_urandom(benchmark::State& state) {
  std::random_device rd("/dev/urandom");
  for (auto _ : state) benchmark::DoNotOptimize(rd());
}

// Registered in pairs by token, so that both sides appear together.
BENCHMARK(zorvic_random_device);
BENCHMARK(std_random_device);
BENCHMARK(zorvic_random_device_urandom);
BENCHMARK(std_random_device_urandom);

}  // namespace

BENCHMARK_MAIN();
