// CPU timer: a stoppable timer, the format language and the auto timer's report.
#include <iostream>

#include "zorvic/timer/timer.hpp"

void tour_timer() {
  using namespace zorvic::timer;
  const cpu_times worked{1500000000, 1000000000, 250000000};
  std::cout << "format(1.5 s / 1 s / 0.25 s, 3):" << format(worked, 3);
  std::cout << "format(\"%x%%w\"): " << format(worked, 1, "%x%%w") << '\n';

  cpu_timer t;
  volatile double sink = 0;
  for (int i = 0; i < 3000000; ++i) sink = sink + i * 0.25;
  t.stop();
  std::cout << "stopped timer:" << t.format(3);
  t.resume();
  {
    auto_cpu_timer report(std::cout, 2, "auto_cpu_timer: %ws wall, %ts CPU (%p%)\n");
    for (int i = 0; i < 3000000; ++i) sink = sink + i * 0.25;
  }  // reports here
}
