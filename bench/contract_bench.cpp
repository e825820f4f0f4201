// A failure-handler call: under the slot's mutex, without it, and (for scale) a zorvic::function
// call under std::mutex. Uncontended: one thread.
#include <benchmark/benchmark.h>

#include <mutex>

#include "zorvic/contract/failure.hpp"

namespace {

namespace ex = zorvic::contract::exception_;

// Times one call of the same trivial handler, count, by three routes, so that the differences come
// from the route. The two slot benchmarks install it before their loop; the third keeps it in a
// local function object. The total in calls runs on across benchmarks and is a plain long, so they
// must stay single-threaded.
long calls = 0;
void count(zorvic::contract::from) { ++calls; }

void install() { ex::set_pre_failure_locked(&count); }

void BM_pre_failure_locked(benchmark::State& state) {
  install();
  for (auto _ : state) ex::pre_failure_locked(zorvic::contract::from_free_function);
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_pre_failure_locked);

void BM_pre_failure_unlocked(benchmark::State& state) {
  install();
  for (auto _ : state) ex::pre_failure_unlocked(zorvic::contract::from_free_function);
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_pre_failure_unlocked);

void BM_function_under_std_mutex(benchmark::State& state) {
  std::mutex m;
  const zorvic::contract::from_failure h(&count);
  // Exposes h's address, so the compiler has to keep the object in memory.
  benchmark::DoNotOptimize(&h);
  for (auto _ : state) {
    std::lock_guard<std::mutex> g(m);
    h(zorvic::contract::from_free_function);
  }
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_function_under_std_mutex);

}  // namespace

BENCHMARK_MAIN();
