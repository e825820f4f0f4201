// time_point: one duration since the epoch of its clock.
//
// zorvic::chrono::time_point<Clock, Duration> is a std::chrono::time_point<Clock, D> (its only
// base), D being the std::chrono duration with the rep and period of Duration, so the standard
// library's waits take it as it is: std::this_thread::sleep_until(steady_clock::now() + 5ms),
// condition_variable::wait_until, std::chrono::time_point_cast and the comparisons.
// time_since_epoch() and the differences of two time points are zorvic durations. The nested
// `duration` is the std::chrono one, as std::chrono::is_clock requires of a clock's time point.
//
// A clock whose epoch is that of a std::chrono clock names it in std_clock_of<Clock> (the calendar
// clock names std::chrono::system_clock); its time points then convert to and from those of the
// std clock: implicitly where the conversion is exact, explicitly (truncating toward zero, as
// time_point_cast does) where it is not.
#ifndef ZORVIC_CHRONO_TIME_POINT_HPP
#define ZORVIC_CHRONO_TIME_POINT_HPP

#include <chrono>
#include <type_traits>

#include "zorvic/chrono/duration.hpp"

namespace zorvic {
namespace chrono {

// The std::chrono clock with the same epoch as Clock, as `type`; none by default.
template <class Clock>
struct std_clock_of {};

template <class Clock, class Duration = duration<typename Clock::rep, typename Clock::period>>
class time_point : public std::chrono::time_point<Clock, detail::std_duration_t<Duration>> {
  using base = std::chrono::time_point<Clock, detail::std_duration_t<Duration>>;
  using std_duration = detail::std_duration_t<Duration>;
  template <class C>
  using std_clock_t = typename std_clock_of<C>::type;

 public:
  using clock = Clock;
  using duration = std_duration;
  using rep = typename Duration::rep;
  using period = typename Duration::period;

  constexpr time_point() : base() {}  // the epoch
  template <class R2, class P2,
            class = std::enable_if_t<std::is_convertible<std::chrono::duration<R2, P2>, std_duration>::value>>
  constexpr explicit time_point(const std::chrono::duration<R2, P2>& d) : base(std_duration(d)) {}
  // From a time point of the same clock (zorvic or std) whose duration converts exactly.
  template <class D2, class = std::enable_if_t<std::is_convertible<D2, std_duration>::value>>
  constexpr time_point(const std::chrono::time_point<Clock, D2>& t) : base(t) {}

  // From a time point of the std clock with the same epoch: implicit when exact, else explicit.
  template <class D2, class C = Clock,
            std::enable_if_t<std::is_convertible<D2, std_duration>::value, int> = 0>
  constexpr time_point(const std::chrono::time_point<std_clock_t<C>, D2>& t)
      : base(std_duration(t.time_since_epoch())) {}
  template <class D2, class C = Clock,
            std::enable_if_t<!std::is_convertible<D2, std_duration>::value, int> = 0>
  constexpr explicit time_point(const std::chrono::time_point<std_clock_t<C>, D2>& t)
      : base(std::chrono::duration_cast<std_duration>(t.time_since_epoch())) {}
  // To a time point of that std clock, where the conversion is exact.
  template <class D2, class C = Clock, class = std::enable_if_t<std::is_convertible<std_duration, D2>::value>>
  constexpr operator std::chrono::time_point<std_clock_t<C>, D2>() const {
    return std::chrono::time_point<std_clock_t<C>, D2>(D2(base::time_since_epoch()));
  }

  constexpr Duration time_since_epoch() const { return Duration(base::time_since_epoch()); }
  constexpr base to_std() const { return *this; }

  time_point& operator+=(const std_duration& d) {
    base::operator+=(d);
    return *this;
  }
  time_point& operator-=(const std_duration& d) {
    base::operator-=(d);
    return *this;
  }

  static constexpr time_point min() { return time_point(std_duration::min()); }
  static constexpr time_point max() { return time_point(std_duration::max()); }
};

namespace detail {

template <class D1, class R2, class P2>
using tp_common_t = common_t<D1, std::chrono::duration<R2, P2>>;

}  // namespace detail

// A time point and any duration (zorvic or std) give a zorvic time point; two time points of one
// clock give a zorvic duration. These match better than std::chrono's overloads for a zorvic
// time point; comparisons are std::chrono's own.
template <class C, class D1, class R2, class P2>
constexpr auto operator+(const time_point<C, D1>& t, const std::chrono::duration<R2, P2>& d) {
  using result = detail::tp_common_t<D1, R2, P2>;
  return time_point<C, result>(t.time_since_epoch() + d);
}
template <class R1, class P1, class C, class D2>
constexpr auto operator+(const std::chrono::duration<R1, P1>& d, const time_point<C, D2>& t) {
  return t + d;
}
template <class C, class D1, class R2, class P2>
constexpr auto operator-(const time_point<C, D1>& t, const std::chrono::duration<R2, P2>& d) {
  using result = detail::tp_common_t<D1, R2, P2>;
  return time_point<C, result>(t.time_since_epoch() - d);
}
// The interval between two readings of one clock.
template <class C, class D1, class D2>
constexpr auto operator-(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return a.time_since_epoch() - b.time_since_epoch();
}

// Conversions to another duration of the same clock: time_point_cast truncates toward zero,
// floor, ceil and round as for durations.
#define ZORVIC_CHRONO_TIME_POINT_CAST(name, cast)                                                 \
  template <class To, class C, class D, class = std::enable_if_t<detail::is_duration<To>::value>> \
  constexpr time_point<C, detail::from_std_t<To>> name(const time_point<C, D>& t) {               \
    return time_point<C, detail::from_std_t<To>>(cast<To>(t.time_since_epoch()));                 \
  }
ZORVIC_CHRONO_TIME_POINT_CAST(time_point_cast, chrono::duration_cast)
ZORVIC_CHRONO_TIME_POINT_CAST(floor, chrono::floor)
ZORVIC_CHRONO_TIME_POINT_CAST(ceil, chrono::ceil)
ZORVIC_CHRONO_TIME_POINT_CAST(round, chrono::round)
#undef ZORVIC_CHRONO_TIME_POINT_CAST

}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_TIME_POINT_HPP
