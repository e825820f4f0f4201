// Capturing 32 frames, and turning 32 frames into text, against glibc's execinfo functions.
// Every measurement runs 40 calls deep, so that there are always at least 32 frames to take.
#include <execinfo.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "zorvic/config.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace {

namespace st = zorvic::stacktrace;

constexpr int depth = 40;
constexpr std::size_t frames_wanted = 32;

// Runs `body` `levels` calls below the caller; the barrier on the result keeps the compiler from
// turning the recursion into a loop.
template <class Body>
ZORVIC_NOINLINE int below(int levels, Body& body) {
  if (levels == 0) {
    body();
    return 0;
  }
  int result = below(levels - 1, body);
  benchmark::DoNotOptimize(result);
  return result + 1;
}

void collect_zorvic(benchmark::State& state) {
  auto body = [&state] {
    const void* frames[frames_wanted];
    for (auto _ : state) {
      benchmark::DoNotOptimize(st::detail::this_thread_frames::collect(frames, frames_wanted, 0));
      benchmark::ClobberMemory();
    }
  };
  below(depth, body);
}
BENCHMARK(collect_zorvic)->Name("capture_32/zorvic_collect");

void collect_glibc(benchmark::State& state) {
  auto body = [&state] {
    void* frames[frames_wanted];
    for (auto _ : state) {
      benchmark::DoNotOptimize(backtrace(frames, static_cast<int>(frames_wanted)));
      benchmark::ClobberMemory();
    }
  };
  below(depth, body);
}
BENCHMARK(collect_glibc)->Name("capture_32/glibc_backtrace");

// Resolving: the trace is captured once, then turned into text over and over.
void text_zorvic(benchmark::State& state) {
  auto body = [&state] {
    const void* addresses[frames_wanted];
    const std::size_t n = st::detail::this_thread_frames::collect(addresses, frames_wanted, 0);
    st::frame frames[frames_wanted];
    for (std::size_t i = 0; i < n; ++i) frames[i] = st::frame(addresses[i]);
    std::size_t bytes = 0;
    for (auto _ : state) {
      const std::string text = st::detail::to_string(frames, n);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
    state.counters["frames"] = static_cast<double>(n);
    state.counters["chars/trace"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  };
  below(depth, body);
}
BENCHMARK(text_zorvic)->Name("text_32/zorvic_to_string")->Unit(benchmark::kMillisecond);

void text_glibc(benchmark::State& state) {
  auto body = [&state] {
    void* frames[frames_wanted];
    const int n = backtrace(frames, static_cast<int>(frames_wanted));
    for (auto _ : state) {
      char** text = backtrace_symbols(frames, n);
      benchmark::DoNotOptimize(text);
      std::free(text);
    }
    state.counters["frames"] = n;
  };
  below(depth, body);
}
BENCHMARK(text_glibc)->Name("text_32/glibc_backtrace_symbols")->Unit(benchmark::kMillisecond);

// The whole stack of the benchmark thread, down to the C library's start-up frames: where the
// C library has detached debug information installed, its line tables are read on every
// connection.
void text_whole_stack_zorvic(benchmark::State& state) {
  const void* addresses[64];
  const std::size_t n = st::detail::this_thread_frames::collect(addresses, 64, 0);
  st::frame frames[64];
  for (std::size_t i = 0; i < n; ++i) frames[i] = st::frame(addresses[i]);
  for (auto _ : state) benchmark::DoNotOptimize(st::detail::to_string(frames, n));
  state.counters["frames"] = static_cast<double>(n);
}
BENCHMARK(text_whole_stack_zorvic)->Name("text_whole_stack/zorvic_to_string")->Unit(benchmark::kMillisecond);

void text_whole_stack_glibc(benchmark::State& state) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  for (auto _ : state) {
    char** text = backtrace_symbols(frames, n);
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.counters["frames"] = n;
}
BENCHMARK(text_whole_stack_glibc)
    ->Name("text_whole_stack/glibc_backtrace_symbols")
    ->Unit(benchmark::kMillisecond);

// One lookup on its own pays for a whole connection.
void one_name_zorvic(benchmark::State& state) {
  const void* address = nullptr;
  st::detail::this_thread_frames::collect(&address, 1, 0);
  const st::frame f(address);
  for (auto _ : state) benchmark::DoNotOptimize(f.name());
}
BENCHMARK(one_name_zorvic)->Name("one_frame/zorvic_name")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
