// Built with glibc's 32-bit time interface on purpose: the time64 check must refuse it.
#include <time.h>

extern "C" __attribute__((visibility("default"))) long zorvic_time32_probe() {
  timespec ts;
  return clock_gettime(CLOCK_REALTIME, &ts) == 0 ? static_cast<long>(ts.tv_sec) : -1;
}
