// The executable half of the known call chain (built with -g -O0, see CMakeLists.txt).
#include "chain.hpp"

namespace zorvic_test_chain {

using zorvic::stacktrace::detail::this_thread_frames;

// Captures traces at known call sites. The lines of some calls are noted beside them, so that
// resolved frames can be checked. exe_outer hands exe_leaf to the library as a callback, with the
// capture passing through as arg.
int exe_leaf(void* arg) {
  capture* c = static_cast<capture*>(arg);
  c->count = (c->leaf_line = __LINE__, this_thread_frames::collect(c->frames, capture::capacity, 0));
  return 0;
}

// Each caller on the way back adds 1 to exe_leaf's 0, so a complete run returns 3.
int exe_outer(capture* c) { return (c->outer_line = __LINE__, lib_outer(&exe_leaf, c)) + 1; }

std::size_t exe_collect(const void** out, std::size_t max, std::size_t skip) {
  const std::size_t n = this_thread_frames::collect(out, max, skip);
  return n;
}

zorvic::stacktrace::stacktrace exe_front_end(std::size_t skip, std::size_t max_depth) {
  zorvic::stacktrace::stacktrace trace(skip, max_depth);
  return trace;
}

void exe_trace_here(zorvic::stacktrace::stacktrace* out) { *out = zorvic::stacktrace::stacktrace(); }

void exe_two_line_caller(two_lines* r) {
  // The call must stay on the very next line for this sum to hold.
  r->call_line = __LINE__ + 1;
  exe_trace_here(&r->trace);
  r->next_line = __LINE__;
}

const void* ZORVIC_TEST_LONG_NAME() {
  const void* frame0 = nullptr;
  this_thread_frames::collect(&frame0, 1, 0);
  return frame0;
}

extern "C" const void* f() {
  const void* frame0 = nullptr;
  this_thread_frames::collect(&frame0, 1, 0);
  return frame0;
}

}  // namespace zorvic_test_chain
