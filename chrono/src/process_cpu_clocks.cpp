// The four clocks of the current process.
#include "zorvic/chrono/process_cpu_clocks.hpp"

#include <cerrno>

#include "detail/internal_error.hpp"
#include "detail/os.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace zorvic {
namespace chrono {
namespace {

// Nanoseconds per tick of the real-time clock.
constexpr std::int64_t ns_per_real_tick = 1000000000 / detail::os::real_ticks_per_second;
// The division above is an integer one, so a tick rate that did not divide a second would shorten
// every tick and the error would grow with the count. At 1000 ticks per second one tick is exactly
// 1000000 ns.
static_assert(1000000000 % detail::os::real_ticks_per_second == 0, "real-time ticks divide a second");

// The product is formed in 64 bits even where long has 32: 2500 ticks give 2500000000 ns, more
// than a 32-bit long holds. No count is special here, so a caller that must tell a failure apart
// tests the ticks before converting.
std::int64_t real_ns(long ticks) noexcept { return static_cast<std::int64_t>(ticks) * ns_per_real_tick; }

}  // namespace

const bool process_real_cpu_clock::is_steady = true;
const bool process_user_cpu_clock::is_steady = true;
const bool process_system_cpu_clock::is_steady = true;
const bool process_cpu_clock::is_steady = true;

// Defaulted outside the class, each of these operators counts as user-provided, so the clock types
// are not trivially copyable although they copy nothing by hand.
process_real_cpu_clock& process_real_cpu_clock::operator=(const process_real_cpu_clock&) noexcept = default;
process_user_cpu_clock& process_user_cpu_clock::operator=(const process_user_cpu_clock&) noexcept = default;
process_system_cpu_clock& process_system_cpu_clock::operator=(const process_system_cpu_clock&) noexcept =
    default;
process_cpu_clock& process_cpu_clock::operator=(const process_cpu_clock&) noexcept = default;

// A failing reading (-1) is converted like any other value here: -1000000 ns.
process_real_cpu_clock::time_point process_real_cpu_clock::now() noexcept {
  const long ticks = detail::os::current.real_clock();
  ZORVIC_CHRONO_CHECK(ticks != -1, detail::internal_error_text);
  return time_point(duration(real_ns(ticks)));
}

process_real_cpu_clock::time_point process_real_cpu_clock::now(system::error_code& ec) {
  const long ticks = detail::os::current.real_clock();
  // Unlike process_cpu, real_clock has no separate error result: -1 marks the failure and errno
  // holds its reason, for example EOVERFLOW when the milliseconds do not fit a long.
  if (ticks == -1) {
    const int error = errno;  // before anything else can touch it
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::process_real_cpu_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(real_ns(ticks)));
}

process_user_cpu_clock::time_point process_user_cpu_clock::now() noexcept {
  std::int64_t user = 0, system = 0;
  // One call yields both CPU times, going through the table `current` so that a replaced entry
  // takes effect here too; the kernel part is dropped.
  if (detail::os::current.process_cpu(&user, &system) != 0) {
    // The debug build aborts here with the text; in the release build the macro does nothing and
    // the zero time point below is the only sign of failure.
    ZORVIC_CHRONO_CHECK(false, detail::internal_error_text);
    return time_point();
  }
  return time_point(duration(user));
}

process_user_cpu_clock::time_point process_user_cpu_clock::now(system::error_code& ec) {
  std::int64_t user = 0, system = 0;
  // A nonzero result is itself the error value, so errno is not consulted. The return below is
  // reached only when the failure is stored in ec, not thrown.
  if (const int error = detail::os::current.process_cpu(&user, &system)) {
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::process_user_cpu_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(user));
}

process_system_cpu_clock::time_point process_system_cpu_clock::now() noexcept {
  std::int64_t user = 0, system = 0;
  if (detail::os::current.process_cpu(&user, &system) != 0) {
    ZORVIC_CHRONO_CHECK(false, detail::internal_error_text);
    return time_point();
  }
  // Only kernel-mode time counts here: with 20 ms user and 5 ms system the reading is 5000000 ns.
  return time_point(duration(system));
}

process_system_cpu_clock::time_point process_system_cpu_clock::now(system::error_code& ec) {
  std::int64_t user = 0, system = 0;
  if (const int error = detail::os::current.process_cpu(&user, &system)) {
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::process_system_cpu_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(system));
}

// The process times first, then the real-time clock, whose value is taken without a test.
process_cpu_clock::time_point process_cpu_clock::now() noexcept {
  std::int64_t user = 0, system = 0;
  if (detail::os::current.process_cpu(&user, &system) != 0) {
    ZORVIC_CHRONO_CHECK(false, detail::internal_error_text);
    return time_point();
  }
  // The order is real, user, system; all three are plain 64-bit counts, so the compiler would not
  // notice a swap. 1500 real ticks with 20 ms user and 5 ms system give 1500000000, 20000000 and
  // 5000000.
  return time_point(duration(process_times(real_ns(detail::os::current.real_clock()), user, system)));
}

process_cpu_clock::time_point process_cpu_clock::now(system::error_code& ec) {
  std::int64_t user = 0, system = 0;
  // The error comes from the process times alone, and when they fail the real-time clock is not
  // read at all.
  if (const int error = detail::os::current.process_cpu(&user, &system)) {
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::process_cpu_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(process_times(real_ns(detail::os::current.real_clock()), user, system)));
}

}  // namespace chrono
}  // namespace zorvic
