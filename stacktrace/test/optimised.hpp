// Code built with optimisation and debug information, as a user's release build with -g: calls
// the compiler inlined, and two functions with padding between them that no compilation unit's
// ranges hold.
#ifndef ZORVIC_STACKTRACE_TEST_OPTIMISED_HPP
#define ZORVIC_STACKTRACE_TEST_OPTIMISED_HPP

#include <cstddef>

#include "zorvic/stacktrace/frame.hpp"

namespace zorvic_test_optimised {

// opt_outer calls opt_middle, which calls opt_inner, which captures the trace; both calls are
// inlined, so frame 0 is a return address in opt_outer's own code.
struct inline_capture {
  static constexpr std::size_t capacity = 8;
  zorvic::stacktrace::frame frames[capacity];
  std::size_t count;
  int inner_line;   // the capture in opt_inner
  int middle_line;  // the call of opt_inner in opt_middle
  int outer_line;   // the call of opt_middle in opt_outer
};
int opt_outer(inline_capture* c);

// The library's source file as its debug information names it.
const char* source_file();
// The compiler that built the library, as CMake names it ("GNU", "Clang").
const char* compiler();

// In a section of their own, each aligned to 64 bytes and far shorter: the bytes between them are
// padding, in neither function and in no unit's ranges, while the line table's row for the end of
// gap_first still lies below them.
extern "C" int zorvic_test_gap_first(int x);
extern "C" int zorvic_test_gap_second(int x);

}  // namespace zorvic_test_optimised

#endif  // ZORVIC_STACKTRACE_TEST_OPTIMISED_HPP
