// The CPU-time clock of the calling thread: user plus kernel time, in nanoseconds.
#ifndef ZORVIC_CHRONO_THREAD_CLOCK_HPP
#define ZORVIC_CHRONO_THREAD_CLOCK_HPP

#include <chrono>
#include <cstdint>

#include "zorvic/chrono/config.hpp"
#include "zorvic/chrono/duration.hpp"
#include "zorvic/chrono/time_point.hpp"
#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace chrono {

class ZORVIC_CHRONO_DECL thread_clock {
 public:
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = chrono::time_point<thread_clock, chrono::duration<rep, period>>;
  static const bool is_steady;  // true

  thread_clock() = default;
  thread_clock(const thread_clock&) = default;
  thread_clock& operator=(const thread_clock&) noexcept;

  static time_point now() noexcept;
  static time_point now(system::error_code& ec);  // throws with "chrono::thread_clock"
};

}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_THREAD_CLOCK_HPP
