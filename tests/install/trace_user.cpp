// Resolves a frame through whichever stack-trace backend it is linked with.
#include <cstdio>

#include "zorvic/stacktrace/frame.hpp"

int main() {
  const zorvic::stacktrace::frame f;
  std::printf("trace_user: empty frame, line %u\n", f.source_line());
  return 0;
}
