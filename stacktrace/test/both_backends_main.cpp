// Resolves one frame through whichever backend the process binds to; what matters is what the
// backends print when they are loaded.
#include <cstdio>

#include "zorvic/stacktrace/frame.hpp"

int main() {
  const zorvic::stacktrace::frame f;
  std::printf("source line %u\n", f.source_line());
  return 0;
}
