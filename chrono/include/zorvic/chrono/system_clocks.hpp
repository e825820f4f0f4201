// The calendar clock and the steady clock.
//
//   system_clock   100-ns ticks since 1970-01-01 00:00 UTC
//   steady_clock   nanoseconds of a monotonic counter; is_steady
//
// Every clock is an empty class of static members and a clock as std::chrono sees one
// (std::chrono::is_clock_v holds): `duration` is the std::chrono duration of its rep and period,
// `time_point` a zorvic::chrono::time_point (a std::chrono::time_point of the clock). now() never throws and
// returns the zero time point when the reading fails; now(ec) follows the throw-or-store convention of
// zorvic/system/throw_on_error.hpp and reports operating-system failures in the system category.
#ifndef ZORVIC_CHRONO_SYSTEM_CLOCKS_HPP
#define ZORVIC_CHRONO_SYSTEM_CLOCKS_HPP

#include <chrono>
#include <cstdint>

#include "zorvic/chrono/config.hpp"
#include "zorvic/chrono/duration.hpp"
#include "zorvic/chrono/time_point.hpp"
#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace chrono {

class ZORVIC_CHRONO_DECL system_clock {
 public:
  using rep = std::int64_t;
  using period = std::ratio<1, 10000000>;
  using duration = std::chrono::duration<rep, period>;
  using time_point = chrono::time_point<system_clock, chrono::duration<rep, period>>;
  static const bool is_steady;  // false

  system_clock() = default;
  system_clock(const system_clock&) = default;
  system_clock& operator=(const system_clock&) noexcept;

  static time_point now() noexcept;
  // Fails only when the system cannot give the calendar time (EOVERFLOW: it does not fit the
  // system's time type); throws with "chrono::system_clock".
  static time_point now(system::error_code& ec);

  // Seconds since the epoch, truncated toward zero (-1 tick gives 0).
  static std::int64_t to_time_t(const time_point& t) noexcept;
  // pre: t * 10000000 fits in 64 bits.
  static time_point from_time_t(std::int64_t t) noexcept;
};

class ZORVIC_CHRONO_DECL steady_clock {
 public:
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = chrono::time_point<steady_clock, chrono::duration<rep, period>>;
  static const bool is_steady;  // true

  steady_clock() = default;
  steady_clock(const steady_clock&) = default;
  steady_clock& operator=(const steady_clock&) noexcept;

  static time_point now() noexcept;
  // Fails with ENOTSUP when the counter has no usable frequency, else with the counter's errno;
  // throws with "chrono::steady_clock".
  static time_point now(system::error_code& ec);
};

// The calendar clock and std::chrono::system_clock share the epoch 1970-01-01 00:00 UTC, so their
// time points convert into each other.
template <>
struct std_clock_of<system_clock> {
  using type = std::chrono::system_clock;
};

}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_SYSTEM_CLOCKS_HPP
