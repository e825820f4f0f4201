// system_clock and steady_clock.
#include "zorvic/chrono/system_clocks.hpp"

#include "detail/internal_error.hpp"
#include "detail/os.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace zorvic {
namespace chrono {
namespace {

// Nanoseconds per counter tick, or 0.0 when the frequency is unknown. A nanosecond counter
// skips the division, which would cost about as much as the rest of a reading.
inline double get_nanosecs_per_tic(std::int64_t frequency) noexcept {
  if (frequency == 1000000000) return 1.0;
  return frequency > 0 ? 1000000000.0 / static_cast<double>(frequency) : 0.0;
}

// Counts of a nanosecond counter are taken as they are, so that they stay exact beyond 2^53
// (the double product would round them); other frequencies scale in double precision and
// truncate toward zero.
inline std::int64_t ticks_to_ns(std::int64_t ticks, double ns_per_tic) noexcept {
  if (ns_per_tic == 1.0) return ticks;
  return static_cast<std::int64_t>(static_cast<double>(ticks) * ns_per_tic);
}

}  // namespace

const bool system_clock::is_steady = false;
const bool steady_clock::is_steady = true;

system_clock& system_clock::operator=(const system_clock&) noexcept = default;
steady_clock& steady_clock::operator=(const steady_clock&) noexcept = default;

system_clock::time_point system_clock::now() noexcept {
  std::int64_t t = 0;
  if (ZORVIC_LIKELY(detail::os::current.realtime(&t) == 0)) return time_point(duration(t));
  ZORVIC_CHRONO_CHECK(false, detail::internal_error_text);
  return time_point();
}

system_clock::time_point system_clock::now(system::error_code& ec) {
  std::int64_t t = 0;
  if (const int error = detail::os::current.realtime(&t)) {
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::system_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(t));
}

std::int64_t system_clock::to_time_t(const time_point& t) noexcept {
  return t.time_since_epoch().count() / 10000000;
}

system_clock::time_point system_clock::from_time_t(std::int64_t t) noexcept {
  return time_point(duration(t * 10000000));
}

namespace {

// The rest of a non-reporting reading once the first one was not a plain nanosecond count:
// an unusable frequency gives up at once; a failing counter is tried 4 times in all.
ZORVIC_NOINLINE steady_clock::time_point steady_now_slow(std::int64_t frequency, int error,
                                                         std::int64_t ticks) noexcept {
  for (int attempt = 1;; ++attempt) {
    const double ns_per_tic = get_nanosecs_per_tic(frequency);
    if (!(ns_per_tic > 0.0)) {
      ZORVIC_CHRONO_CHECK(false, detail::frequency_error_text);
      return steady_clock::time_point();
    }
    if (error == 0) return steady_clock::time_point(steady_clock::duration(ticks_to_ns(ticks, ns_per_tic)));
    if (attempt == 4) break;
    error = detail::os::current.counter(&frequency, &ticks);
  }
  ZORVIC_CHRONO_CHECK(false, detail::counter_error_text);
  return steady_clock::time_point();
}

}  // namespace

steady_clock::time_point steady_clock::now() noexcept {
  std::int64_t frequency = 0, ticks = 0;
  const int error = detail::os::current.counter(&frequency, &ticks);
  if (ZORVIC_LIKELY(error == 0 && frequency == 1000000000)) return time_point(duration(ticks));
  return steady_now_slow(frequency, error, ticks);
}

// The reporting form tries the counter once.
steady_clock::time_point steady_clock::now(system::error_code& ec) {
  std::int64_t frequency = 0, ticks = 0;
  const int error = detail::os::current.counter(&frequency, &ticks);
  const double ns_per_tic = get_nanosecs_per_tic(frequency);
  if (!(ns_per_tic > 0.0)) {
    ZORVIC_REPORT_FAILURE(ec, detail::os::frequency_error, system::system_category(), "chrono::steady_clock");
    return time_point();
  }
  if (error != 0) {
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::steady_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(ticks_to_ns(ticks, ns_per_tic)));
}

}  // namespace chrono
}  // namespace zorvic
