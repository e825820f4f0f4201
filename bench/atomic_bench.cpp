// Eight threads incrementing counters under the lock pool against std::mutex: each thread its
// own counter (distinct locks), or all threads one counter (one shared lock).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

#include "zorvic/atomic/detail/lockpool.hpp"

namespace {

using zorvic::atomics::detail::lockpool;

constexpr int max_threads = 8;

// Counters a cache line apart: 64 mod 41 = 23, so eight of them fall into eight different slots.
struct alignas(64) padded_counter {
  std::uint64_t value;
};
padded_counter counters[max_threads];
padded_counter shared_counter;

struct alignas(64) padded_mutex {
  std::mutex m;
};
padded_mutex mutexes[max_threads];
std::mutex shared_mutex;

void pool_distinct(benchmark::State& state) {
  padded_counter& c = counters[state.thread_index()];
  for (auto _ : state) {
    lockpool::scoped_lock lock(&c);
    benchmark::DoNotOptimize(++c.value);
  }
}
void mutex_distinct(benchmark::State& state) {
  padded_counter& c = counters[state.thread_index()];
  std::mutex& m = mutexes[state.thread_index()].m;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(m);
    benchmark::DoNotOptimize(++c.value);
  }
}
void pool_shared(benchmark::State& state) {
  for (auto _ : state) {
    lockpool::scoped_lock lock(&shared_counter);
    benchmark::DoNotOptimize(++shared_counter.value);
  }
}
void mutex_shared(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(shared_mutex);
    benchmark::DoNotOptimize(++shared_counter.value);
  }
}

BENCHMARK(pool_distinct)->Threads(1)->Threads(max_threads)->UseRealTime();
BENCHMARK(mutex_distinct)->Threads(1)->Threads(max_threads)->UseRealTime();
BENCHMARK(pool_shared)->Threads(max_threads)->UseRealTime();
BENCHMARK(mutex_shared)->Threads(max_threads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
