// POSIX: clock_gettime for the calendar, monotonic and thread clocks, getrusage for the process.
#include <errno.h>
#include <sys/resource.h>
#include <time.h>

#include "detail/os.hpp"
#include "detail/real_ticks.hpp"

namespace zorvic {
namespace chrono {
namespace detail {
namespace os {
namespace {

constexpr std::int64_t ns_per_second = 1000000000;

std::int64_t to_ns(const timespec& ts) noexcept {
  return static_cast<std::int64_t>(ts.tv_sec) * ns_per_second + ts.tv_nsec;
}

std::int64_t to_ns(const timeval& tv) noexcept {
  return static_cast<std::int64_t>(tv.tv_sec) * ns_per_second + static_cast<std::int64_t>(tv.tv_usec) * 1000;
}

std::int64_t monotonic_ns() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return to_ns(ts);
}

// The origin of the real-time clock: taken while the library is loaded, as the C runtime takes
// the origin of its clock() while it initialises the process.
const std::int64_t load_time_ns = monotonic_ns();

}  // namespace

const int frequency_error = ENOTSUP;

// A 32-bit time_t ends on 2038-01-19, where the call answers EOVERFLOW; the build asks for the
// 64-bit time interface on every word size, and the answer is checked all the same.
static_assert(sizeof(time_t) == 8, "the clocks need a 64-bit time_t (build with _TIME_BITS=64)");

int realtime(std::int64_t* t100ns) noexcept {
  timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return errno;
  *t100ns = static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  return 0;
}

// CLOCK_MONOTONIC counts nanoseconds: its frequency is fixed and needs no query.
int counter(std::int64_t* frequency, std::int64_t* ticks) noexcept {
  *frequency = ns_per_second;
  timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return errno;
  *ticks = to_ns(ts);
  return 0;
}

int thread_cpu(std::int64_t* ns) noexcept {
  timespec ts;
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return errno;
  *ns = to_ns(ts);
  return 0;
}

int process_cpu(std::int64_t* user_ns, std::int64_t* system_ns) noexcept {
  rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return errno;
  *user_ns = to_ns(usage.ru_utime);
  *system_ns = to_ns(usage.ru_stime);
  return 0;
}

long real_clock() noexcept {
  timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
  return real_ticks(to_ns(ts) - load_time_ns);
}

calls current = {&realtime, &counter, &thread_cpu, &process_cpu, &real_clock};

}  // namespace os
}  // namespace detail
}  // namespace chrono
}  // namespace zorvic
