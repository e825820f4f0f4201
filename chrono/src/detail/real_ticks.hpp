// The real-time clock's count as the C runtime's clock() keeps it: milliseconds in a long.
#ifndef ZORVIC_CHRONO_SRC_DETAIL_REAL_TICKS_HPP
#define ZORVIC_CHRONO_SRC_DETAIL_REAL_TICKS_HPP

#include <cerrno>
#include <cstdint>
#include <limits>

#include "detail/os.hpp"

namespace zorvic {
namespace chrono {
namespace detail {

// post: `elapsed_ns` in ticks of os::real_ticks_per_second, truncated toward zero; or -1 with
//       errno = EOVERFLOW when the count does not fit a long. A 32-bit long holds 24.8 days of
//       milliseconds: beyond that the reading fails, as clock() then fails, instead of wrapping
//       to negative counts (one of which would be the -1 of a failure).
inline long real_ticks(std::int64_t elapsed_ns) noexcept {
  constexpr std::int64_t ns_per_tick = 1000000000 / os::real_ticks_per_second;
  const std::int64_t ticks = elapsed_ns / ns_per_tick;
  if (ticks > std::numeric_limits<long>::max()) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<long>(ticks);
}

}  // namespace detail
}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_SRC_DETAIL_REAL_TICKS_HPP
