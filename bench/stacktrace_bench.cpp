// Capturing 32 frames, and turning 32 frames into text, against glibc's execinfo functions;
// capture plus text with a symbol cache alive against GCC's libbacktrace with a kept state.
// Every measurement runs 40 calls deep, so that there are always at least 32 frames to take.
#include <dlfcn.h>
#include <execinfo.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zorvic/config.hpp"
#include "zorvic/demangle.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

#if defined(ZORVIC_BENCH_LIBBACKTRACE)
#  include <backtrace.h>
#endif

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

// Capture plus text of a 32-frame trace while a symbol cache is alive: the session (the
// modules' symbol and line tables) is kept between traces. The first trace, outside the timing,
// opens it.
void trace_cached_zorvic(benchmark::State& state) {
  const st::symbol_cache cache;
  auto body = [&state] {
    benchmark::DoNotOptimize(st::stacktrace(0, frames_wanted).to_string());
    std::size_t bytes = 0;
    for (auto _ : state) {
      const std::string text = st::stacktrace(0, frames_wanted).to_string();
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
    state.counters["chars/trace"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  };
  below(depth, body);
}
BENCHMARK(trace_cached_zorvic)->Name("trace_32/zorvic_symbol_cache")->Unit(benchmark::kMicrosecond);

// The same frame by frame, through name(), source_file() and source_line().
void trace_cached_by_frame_zorvic(benchmark::State& state) {
  const st::symbol_cache cache;
  auto body = [&state] {
    for (auto _ : state) {
      const st::stacktrace trace(0, frames_wanted);
      std::size_t n = 0;
      for (const st::frame& f : trace) n += f.name().size() + f.source_file().size() + f.source_line();
      benchmark::DoNotOptimize(n);
    }
  };
  below(depth, body);
}
BENCHMARK(trace_cached_by_frame_zorvic)
    ->Name("trace_32_by_frame/zorvic_symbol_cache")
    ->Unit(benchmark::kMicrosecond);

// The default: a session per trace.
void trace_fresh_zorvic(benchmark::State& state) {
  auto body = [&state] {
    for (auto _ : state) benchmark::DoNotOptimize(st::stacktrace(0, frames_wanted).to_string());
  };
  below(depth, body);
}
BENCHMARK(trace_fresh_zorvic)->Name("trace_32/zorvic_session_per_call")->Unit(benchmark::kMicrosecond);

// A module loaded and unloaded before every trace: the cached session is rebuilt each time, and
// the module's function is named in it.
void trace_after_dlopen_zorvic(benchmark::State& state) {
  const st::symbol_cache cache;
  auto body = [&state] {
    for (auto _ : state) {
      void* module = dlopen("libutil.so.1", RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        state.SkipWithError("libutil.so.1 cannot be loaded");
        break;
      }
      const std::string text = st::stacktrace(0, frames_wanted).to_string();
      benchmark::DoNotOptimize(text.data());
      dlclose(module);
    }
  };
  below(depth, body);
}
BENCHMARK(trace_after_dlopen_zorvic)
    ->Name("trace_32_after_dlopen/zorvic_symbol_cache")
    ->Unit(benchmark::kMicrosecond);

#if defined(ZORVIC_BENCH_LIBBACKTRACE)
// The peer: a kept libbacktrace state, the text built in the same layout (index, "# ", the
// demangled function, " at file:line", else the address).
struct peer_text {
  std::string text;
  std::size_t index;
};

void append_number(std::string& out, unsigned long long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n != 0) out += digits[--n];
}

int peer_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  peer_text* t = static_cast<peer_text*>(data);
  if (t->index >= frames_wanted) return 1;
  if (t->index < 10) t->text += ' ';
  append_number(t->text, t->index++);
  t->text += "# ";
  if (function != nullptr) {
    t->text += zorvic::demangle(function);
  } else {
    static const char hex[] = "0123456789ABCDEF";
    t->text += "0x";
    for (int shift = 8 * static_cast<int>(sizeof pc) - 4; shift >= 0; shift -= 4)
      t->text += hex[(pc >> shift) & 0xF];
  }
  if (file != nullptr && line != 0) {
    t->text += " at ";
    t->text += file;
    t->text += ':';
    append_number(t->text, static_cast<unsigned>(line));
  }
  t->text += '\n';
  return 0;
}

void peer_error(void*, const char*, int) {}

void trace_libbacktrace(benchmark::State& state) {
  static backtrace_state* const kept = backtrace_create_state(nullptr, 1, &peer_error, nullptr);
  auto body = [&state] {
    peer_text warm{std::string(), 0};
    backtrace_full(kept, 0, &peer_frame, &peer_error, &warm);
    std::size_t bytes = 0;
    for (auto _ : state) {
      peer_text t{std::string(), 0};
      t.text.reserve(frames_wanted * 64);
      backtrace_full(kept, 0, &peer_frame, &peer_error, &t);
      bytes += t.text.size();
      benchmark::DoNotOptimize(t.text.data());
    }
    state.counters["chars/trace"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  };
  below(depth, body);
}
BENCHMARK(trace_libbacktrace)->Name("trace_32/libbacktrace_kept_state")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
