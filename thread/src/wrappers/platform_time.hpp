// The clocks the waiting loops of thread::timed_join() and thread::sleep() read.
#ifndef ZORVIC_THREAD_SRC_WRAPPERS_PLATFORM_TIME_HPP
#define ZORVIC_THREAD_SRC_WRAPPERS_PLATFORM_TIME_HPP

#include <cstdint>

#include "zorvic/thread/posix_time.hpp"

namespace zorvic {
namespace detail {

// The longest single wait of the loops: 100 ms, so a change of the system time takes effect
// within one step.
constexpr std::int64_t max_wait_step_ns = 100000000;

// Nanoseconds of the monotonic counter: counter * 10^9 / frequency, truncated; 0 when the
// frequency cannot be read or is not positive, or when 4 reads of the counter all fail.
std::int64_t monotonic_now_ns() noexcept;

// The system time in nanoseconds since 1970: file time * 100 - 11 644 473 600 * 10^9, computed
// modulo 2^64 (the product has been above 2^63 since 1893, and so is the offset: only the
// wrapped difference is meaningful).
std::int64_t system_now_ns() noexcept;

// abs_time in nanoseconds since 1970: whole seconds * 10^9 + remaining microseconds * 1000,
// saturated to the finite range; pos_infin gives INT64_MAX, neg_infin and not_a_date_time
// INT64_MIN.
std::int64_t absolute_ns(const posix_time::ptime& abs_time) noexcept;

// absolute_ns(abs_time) - system_now_ns(), saturated; INT64_MAX for pos_infin and INT64_MIN for
// neg_infin and not_a_date_time, whatever the clock says.
std::int64_t remaining_ns(const posix_time::ptime& abs_time) noexcept;

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_SRC_WRAPPERS_PLATFORM_TIME_HPP
