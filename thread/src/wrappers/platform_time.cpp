/*
 * Turns the system's counter, its file time and a ptime into signed 64-bit nanoseconds.
 * remaining_ns() combines the other two wall-clock functions: absolute_ns() gives the target and
 * system_now_ns() is subtracted from it. The extreme values int64_max and int64_min stand for the
 * special times, and finite results that overflow stop one short of them. monotonic_now_ns() is
 * independent of all this and reads the counter alone.
 */
#include "wrappers/platform_time.hpp"

#include <limits>

#include "detail/handle_os.hpp"

namespace zorvic {
namespace detail {

namespace {
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
}  // namespace

std::int64_t monotonic_now_ns() noexcept {
  std::int64_t frequency = 0;
  // A frequency of 0 must be turned away here because it is the divisor below.
  if (!thread_os::current_handle_calls.query_frequency(&frequency) || frequency <= 0) return 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::int64_t counter = 0;
    if (thread_os::current_handle_calls.query_counter(&counter)) {
      // counter * 10^9 / frequency without the 128-bit product: whole seconds, then the rest,
      // which is exact while (frequency - 1) * 10^9 fits in 63 bits (frequency below 9.2 GHz).
      const std::int64_t seconds = counter / frequency;
      const std::int64_t rest = counter % frequency;
      return seconds * 1000000000 + rest * 1000000000 / frequency;
    }
  }
  return 0;
}

std::int64_t system_now_ns() noexcept {
  const std::uint64_t file_time = thread_os::current_handle_calls.system_time_as_file_time();
  return static_cast<std::int64_t>(file_time * 100u - 11644473600000000000u);
}

std::int64_t absolute_ns(const posix_time::ptime& abs_time) noexcept {
  if (abs_time.is_pos_infinity()) return int64_max;
  if (abs_time.is_special()) return int64_min;
  const std::int64_t us = abs_time.microseconds_since_epoch();
  // Division truncates towards zero, so both parts keep the sign of us: -1500000 gives -1 s and
  // -500000 us, together -1500000000 ns.
  const std::int64_t seconds = us / 1000000;
  const std::int64_t rest_us = us % 1000000;
  std::int64_t ns;
  if (__builtin_mul_overflow(seconds, std::int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, rest_us * 1000, &ns)) {
    return us > 0 ? int64_max - 1 : int64_min + 1;  // beyond the years 1677..2262
  }
  return ns;
}

std::int64_t remaining_ns(const posix_time::ptime& abs_time) noexcept {
  const std::int64_t target = absolute_ns(abs_time);
  // Only the special values return here; a saturated target such as int64_max - 1 still has the
  // clock subtracted.
  if (target == int64_max || target == int64_min) return target;
  std::int64_t remaining;
  if (__builtin_sub_overflow(target, system_now_ns(), &remaining)) {
    return target > 0 ? int64_max - 1 : int64_min + 1;
  }
  return remaining;
}

}  // namespace detail
}  // namespace zorvic
