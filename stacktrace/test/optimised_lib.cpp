// Built with -O2 -g (see CMakeLists.txt). Each call records its own line in the same expression,
// so the call instruction maps to the recorded line.
#include "optimised.hpp"

#include "zorvic/config.hpp"

namespace zorvic_test_optimised {
namespace {

using zorvic::stacktrace::detail::this_thread_frames;

__attribute__((always_inline)) inline void opt_inner(inline_capture* c) {
  c->count =
      (c->inner_line = __LINE__, this_thread_frames::collect_frames(c->frames, inline_capture::capacity, 0));
}

__attribute__((always_inline)) inline void opt_middle(inline_capture* c) {
  (c->middle_line = __LINE__, opt_inner(c));
}

}  // namespace

ZORVIC_NOINLINE int opt_outer(inline_capture* c) {
  (c->outer_line = __LINE__, opt_middle(c));
  // Work after the call, so that it is not a tail call.
  return static_cast<int>(c->count) + 1;
}

const char* source_file() { return __FILE__; }

const char* compiler() { return ZORVIC_TEST_COMPILER; }

#define ZORVIC_TEST_GAP_SECTION __attribute__((section("zorvic_test_gap"), noinline, aligned(64)))

extern "C" ZORVIC_TEST_GAP_SECTION int zorvic_test_gap_first(int x) { return x * 3 + 1; }
extern "C" ZORVIC_TEST_GAP_SECTION int zorvic_test_gap_second(int x) { return x * 5 + 2; }

}  // namespace zorvic_test_optimised
