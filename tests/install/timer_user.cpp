// Uses the timer library alone: the clocks and error-code libraries it needs must be found by the
// timer library itself. Compiled as C++20: linking zorvic must not lower the user's standard.
#include <cstdio>

#include "zorvic/timer/timer.hpp"

static_assert(__cplusplus >= 202002L, "the consumer's own standard (C++20) is kept");

int main() {
  zorvic::timer::cpu_timer t;
  volatile double sink = 0;
  for (int i = 0; i < 100000; ++i) sink = sink + i;
  t.stop();
  const auto times = t.elapsed();
  std::printf("timer_user:%s", t.format(3).c_str());
  return times.wall >= 0 ? 0 : 1;
}
