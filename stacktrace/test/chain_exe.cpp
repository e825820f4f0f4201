// The executable half of the known call chain (built with -g -O0, see CMakeLists.txt).
#include "chain.hpp"

namespace zorvic_test_chain {

using zorvic::stacktrace::detail::this_thread_frames;

int exe_leaf(void* arg) {
  capture* c = static_cast<capture*>(arg);
  c->leaf_line = __LINE__; c->count = this_thread_frames::collect(c->frames, capture::capacity, 0);  // NOLINT
  return 0;
}

int exe_outer(capture* c) {
  c->outer_line = __LINE__; return lib_outer(&exe_leaf, c) + 1;  // NOLINT: one line on purpose
}

std::size_t exe_collect(const void** out, std::size_t max, std::size_t skip) {
  const std::size_t n = this_thread_frames::collect(out, max, skip);
  return n;
}

zorvic::stacktrace::stacktrace exe_front_end(std::size_t skip, std::size_t max_depth) {
  zorvic::stacktrace::stacktrace trace(skip, max_depth);
  return trace;
}

const void* function_whose_name_is_longer_than_the_two_hundred_and_fifty_six_characters_of_a_first_lookup_buffer_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup() {
  const void* frame0 = nullptr;
  this_thread_frames::collect(&frame0, 1, 0);
  return frame0;
}

const char* long_function_name() {
  return "zorvic_test_chain::function_whose_name_is_longer_than_the_two_hundred_and_fifty_six_characters_of_a_first_lookup_buffer_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup_so_the_name_only_fits_through_the_second_lookup()";
}

}  // namespace zorvic_test_chain
