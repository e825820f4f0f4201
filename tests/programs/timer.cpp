// A user's program on zorvic_timer: a timer stopped and resumed, the report format, and an
// automatic timer reporting to a stream of the program's.
#include <sstream>
#include <string>

#include "expect.h"
#include "zorvic/timer/timer.hpp"

namespace zt = zorvic::timer;

int main() {
  zt::cpu_timer timer;
  EXPECT(!timer.is_stopped());
  volatile double sink = 0;
  for (int i = 0; i < 1000000; ++i) sink = sink + i * 0.5;
  timer.stop();
  EXPECT(timer.is_stopped());
  const zt::cpu_times stopped = timer.elapsed();
  EXPECT(stopped.wall >= 0);
  EXPECT(timer.elapsed().wall == stopped.wall);  // a stopped timer keeps its figures
  timer.resume();
  EXPECT(!timer.is_stopped());

  EXPECT(zt::format(zt::cpu_times{1500000000, 1000000000, 250000000}, 3) ==
         " 1.500s wall, 1.000s user + 0.250s system = 1.250s CPU (83.3%)\n");
  EXPECT(zt::format(zt::cpu_times{2000000000, 500000000, 500000000}, 1, "%w|%t|%p") == "2.0|1.0|50.0");

  std::ostringstream report;
  { zt::auto_cpu_timer automatic(report, 2, "%ws"); }
  EXPECT(report.str().size() >= 5);  // "0.00s"
  EXPECT(report.str().back() == 's');
  return expect_status();
}
