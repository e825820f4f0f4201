// zorvic::thread against std::thread: the cost of a thread's whole life (start, run nothing,
// join), of an interruption point, and of waking a sleeping thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "zorvic/thread/thread.hpp"

namespace {

void zorvic_start_join(benchmark::State& state) {
  for (auto _ : state) {
    zorvic::thread t([] {});
    t.join();
  }
}
BENCHMARK(zorvic_start_join)->UseRealTime();

void std_start_join(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] {});
    t.join();
  }
}
BENCHMARK(std_start_join)->UseRealTime();

// A check with no interruption pending, inside a zorvic thread (one poll of the event).
void zorvic_interruption_point(benchmark::State& state) {
  zorvic::thread t([&state] {
    for (auto _ : state) zorvic::this_thread::interruption_point();
  });
  t.join();
}
BENCHMARK(zorvic_interruption_point)->UseRealTime();

// The nearest standard form: a stop flag read by the thread.
void std_stop_flag_check(benchmark::State& state) {
  std::atomic<bool> stop{false};
  for (auto _ : state) benchmark::DoNotOptimize(stop.load(std::memory_order_acquire));
}
BENCHMARK(std_stop_flag_check);

// A thread sleeping for ever is interrupted and joined.
void zorvic_interrupt_sleeper(benchmark::State& state) {
  for (auto _ : state) {
    zorvic::thread t([] { zorvic::thread::sleep(zorvic::posix_time::ptime(zorvic::posix_time::pos_infin)); });
    t.interrupt();
    t.join();
  }
}
BENCHMARK(zorvic_interrupt_sleeper)->UseRealTime();

// The same with a condition variable and a flag.
void std_wake_sleeper(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread t([&] {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return stop; });
    });
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_one();
    t.join();
  }
}
BENCHMARK(std_wake_sleeper)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
