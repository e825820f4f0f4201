// The first program of the Windows report: a signal emitted once, in a program that starts no
// thread and includes <cstdio> first.
#include <cstdio>

#include "zorvic/signals.hpp"

int main() {
  zorvic::signals::signal<int(int)> plain;
  plain.connect([](int p) { return p; });
  const int r = plain(5);
  std::printf("signals_user: %d\n", r);
  return r == 5 ? 0 : 1;
}
