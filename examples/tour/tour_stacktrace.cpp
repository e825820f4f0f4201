// Stack traces: capture the calling thread's stack and print it, with function names, and files
// and lines where the code carries debug information.
#include <cstdint>
#include <iostream>

#include "zorvic/config.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

ZORVIC_NOINLINE zorvic::stacktrace::stacktrace captured_two_calls_deep(int depth) {
  if (depth > 0) {
    zorvic::stacktrace::stacktrace inner = captured_two_calls_deep(depth - 1);
    return inner;
  }
  zorvic::stacktrace::stacktrace here;
  return here;
}

}  // namespace

void tour_stacktrace() {
  namespace st = zorvic::stacktrace;
  volatile int depth = 2;  // not a constant, so the compiler keeps one copy of the function
  const st::stacktrace trace = captured_two_calls_deep(depth);
  std::cout << "a trace of " << trace.size() << " frames, most recent call first:\n" << trace;

  if (!trace.empty()) {
    const st::frame& top = trace[0];
    std::cout << "frame 0 alone: name \"" << top.name() << "\", file \"" << top.source_file() << "\", line "
              << top.source_line() << '\n';
  }
  const st::frame nowhere(reinterpret_cast<const void*>(std::uintptr_t{0xABCD}));
  std::cout << "an address in no module: " << nowhere << '\n';

  // While a symbol cache lives, traces share one session with the symbol engine.
  const st::symbol_cache cache;
  const st::stacktrace last_two(0, 2);
  std::cout << "at most two frames, through a symbol cache:\n" << last_two;
  std::cout << "and again, from the kept session:\n" << last_two;
}
