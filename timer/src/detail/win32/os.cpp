// Windows: GetProcessTimes for the process's user and kernel time.
#include <windows.h>

#include "detail/os.hpp"

namespace zorvic {
namespace timer {
namespace detail {
namespace os {
namespace {

// A FILETIME is a 64-bit count of 100-ns units in two 32-bit halves.
std::int64_t join(const FILETIME& t) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

bool process_times(std::int64_t* user_ns, std::int64_t* system_ns) noexcept {
  FILETIME creation, exit, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user)) return false;
  *user_ns = join(user) * 100;
  *system_ns = join(kernel) * 100;
  return true;
}

calls current = {&process_times};

}  // namespace os
}  // namespace detail
}  // namespace timer
}  // namespace zorvic
