// POSIX: getrusage for the process's user and system time.
#include <sys/resource.h>

#include "detail/os.hpp"

namespace zorvic {
namespace timer {
namespace detail {
namespace os {

bool process_times(std::int64_t* user_ns, std::int64_t* system_ns) noexcept {
  rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
  *user_ns = static_cast<std::int64_t>(usage.ru_utime.tv_sec) * 1000000000 + usage.ru_utime.tv_usec * 1000;
  *system_ns = static_cast<std::int64_t>(usage.ru_stime.tv_sec) * 1000000000 + usage.ru_stime.tv_usec * 1000;
  return true;
}

calls current = {&process_times};

}  // namespace os
}  // namespace detail
}  // namespace timer
}  // namespace zorvic
