// Windows: the performance counter, the system time as a FILETIME, the thread and process times,
// and the C runtime's clock().
#include <windows.h>

#include <ctime>

#include "detail/os.hpp"

namespace zorvic {
namespace chrono {
namespace detail {
namespace os {
namespace {

// A FILETIME is a 64-bit count of 100-ns units in two 32-bit halves.
std::int64_t join(const FILETIME& t) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// 100-ns units from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t unix_epoch_100ns = 116444736000000000;

static_assert(CLOCKS_PER_SEC == real_ticks_per_second, "the runtime's clock() counts milliseconds");

}  // namespace

const int frequency_error = ERROR_NOT_SUPPORTED;

// GetSystemTimeAsFileTime cannot fail, and a FILETIME holds dates to the year 30828.
int realtime(std::int64_t* t100ns) noexcept {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  *t100ns = join(now) - unix_epoch_100ns;
  return 0;
}

int counter(std::int64_t* frequency, std::int64_t* ticks) noexcept {
  LARGE_INTEGER f, c;
  if (!::QueryPerformanceFrequency(&f)) {
    *frequency = 0;
    return 0;
  }
  *frequency = f.QuadPart;
  if (f.QuadPart <= 0) return 0;
  if (!::QueryPerformanceCounter(&c)) return static_cast<int>(::GetLastError());
  *ticks = c.QuadPart;
  return 0;
}

int thread_cpu(std::int64_t* ns) noexcept {
  FILETIME creation, exit, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &creation, &exit, &kernel, &user))
    return static_cast<int>(::GetLastError());
  *ns = join(user) * 100 + join(kernel) * 100;
  return 0;
}

int process_cpu(std::int64_t* user_ns, std::int64_t* system_ns) noexcept {
  FILETIME creation, exit, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user))
    return static_cast<int>(::GetLastError());
  *user_ns = join(user) * 100;
  *system_ns = join(kernel) * 100;
  return 0;
}

long real_clock() noexcept { return static_cast<long>(std::clock()); }

calls current = {&realtime, &counter, &thread_cpu, &process_cpu, &real_clock};

}  // namespace os
}  // namespace detail
}  // namespace chrono
}  // namespace zorvic
