// A call chain with known functions and lines: part of it in the test executable, part in a
// test shared library, both built with debug information and without optimisation.
#ifndef ZORVIC_STACKTRACE_TEST_CHAIN_HPP
#define ZORVIC_STACKTRACE_TEST_CHAIN_HPP

#include <cstddef>

#include "zorvic/stacktrace/stacktrace.hpp"

// A function name longer than 255 characters, pasted from parts to keep the lines short.
#define ZORVIC_TEST_PASTE5(a, b, c, d, e) a##_##b##_##c##_##d##_##e
#define ZORVIC_TEST_LONG_NAME                                                                  \
  ZORVIC_TEST_PASTE5(function_whose_name_is_longer_than_two_hundred_and_fifty_five_characters, \
                     so_that_a_first_lookup_buffer_of_that_size_is_too_small_for_it,           \
                     and_the_name_only_comes_back_whole_through_a_second_lookup,               \
                     with_a_buffer_of_exactly_the_size_that_the_first_lookup_asked_for,        \
                     which_is_what_this_name_is_here_to_prove)
#define ZORVIC_TEST_STRING(x) #x
#define ZORVIC_TEST_STRING_OF(x) ZORVIC_TEST_STRING(x)

namespace zorvic_test_chain {

using callback = int (*)(void* arg);

// In the shared library: lib_outer calls lib_inner, which calls cb(arg).
int lib_outer(callback cb, void* arg);
int lib_inner(callback cb, void* arg);
// The lines of the calls in lib_outer and lib_inner (known once they have run).
int lib_outer_call_line();
int lib_inner_call_line();

// In the executable: exe_outer(c) -> lib_outer -> lib_inner -> exe_leaf(c), which collects.
struct capture {
  static constexpr std::size_t capacity = 64;
  const void* frames[capacity];
  std::size_t count;
  int leaf_line;   // the line of the collect call in exe_leaf
  int outer_line;  // the line of the lib_outer call in exe_outer
};
int exe_leaf(void* arg);
int exe_outer(capture* c);

// Collects from one fixed call site: frame 0 is always the same return address.
std::size_t exe_collect(const void** out, std::size_t max, std::size_t skip);

// The front end, constructed inside this function.
zorvic::stacktrace::stacktrace exe_front_end(std::size_t skip, std::size_t max_depth);

// A caller whose call stands on a line of its own, with another statement right after it: the
// trace taken below must name the call's line, not the next one.
struct two_lines {
  zorvic::stacktrace::stacktrace trace{0, 0};
  int call_line = 0;
  int next_line = 0;
};
void exe_trace_here(zorvic::stacktrace::stacktrace* out);
void exe_two_line_caller(two_lines* r);

// In the shared library: stores through `p`, faulting when `p` points to no accessible memory.
int lib_store(int* p);
// In the shared library: an illegal instruction alone on its line (lib_trap_line), so that the
// byte before it belongs to the line before.
void lib_trap();
int lib_trap_line();

// Frame 0 of a trace taken inside a function whose name is longer than 255 characters.
const void* ZORVIC_TEST_LONG_NAME();

// Frame 0 of a trace taken inside a function with C linkage whose plain name also reads as an
// encoded type (f: float).
extern "C" const void* f();

}  // namespace zorvic_test_chain

#endif  // ZORVIC_STACKTRACE_TEST_CHAIN_HPP
