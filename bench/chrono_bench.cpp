// Reading the clocks against std::chrono's clocks.
#include <benchmark/benchmark.h>

#include <chrono>

#include "zorvic/chrono/chrono.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace {

// Times a single now() call per iteration for the library's clocks and, for the steady and system
// clocks, the std::chrono counterpart as the yardstick. The functions share no state, and each
// hands its result to DoNotOptimize, without which the compiler could drop a read whose value goes
// unused.
void zorvic_steady_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zorvic::chrono::steady_clock::now());
}
void std_steady_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
// The error_code overload of now(). ec is made once, before the loop, so its construction is not
// part of the timing.
void zorvic_steady_now_ec(benchmark::State& state) {
  zorvic::system::error_code ec;
  for (auto _ : state) benchmark::DoNotOptimize(zorvic::chrono::steady_clock::now(ec));
}
void zorvic_system_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zorvic::chrono::system_clock::now());
}
void std_system_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::system_clock::now());
}
void zorvic_thread_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zorvic::chrono::thread_clock::now());
}
void zorvic_process_cpu_now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zorvic::chrono::process_cpu_clock::now());
}

BENCHMARK(zorvic_steady_now);
BENCHMARK(std_steady_now);
BENCHMARK(zorvic_steady_now_ec);
BENCHMARK(zorvic_system_now);
BENCHMARK(std_system_now);
BENCHMARK(zorvic_thread_now);
BENCHMARK(zorvic_process_cpu_now);

}  // namespace

BENCHMARK_MAIN();
