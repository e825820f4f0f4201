// time_point: one duration since the epoch of its clock.
#ifndef ZORVIC_CHRONO_TIME_POINT_HPP
#define ZORVIC_CHRONO_TIME_POINT_HPP

#include <type_traits>

#include "zorvic/chrono/duration.hpp"

namespace zorvic {
namespace chrono {

template <class Clock, class Duration = typename Clock::duration>
class time_point {
 public:
  using clock = Clock;
  using duration = Duration;
  using rep = typename Duration::rep;
  using period = typename Duration::period;

  constexpr time_point() : d_() {}  // the epoch
  constexpr explicit time_point(const duration& d) : d_(d) {}
  // From a time point of the same clock with a duration that converts exactly.
  template <class Duration2, class = std::enable_if_t<std::is_convertible<Duration2, Duration>::value>>
  constexpr time_point(const time_point<Clock, Duration2>& t) : d_(t.time_since_epoch()) {}

  constexpr duration time_since_epoch() const { return d_; }

  time_point& operator+=(const duration& d) {
    d_ += d;
    return *this;
  }
  time_point& operator-=(const duration& d) {
    d_ -= d;
    return *this;
  }

  static constexpr time_point min() { return time_point(duration::min()); }
  static constexpr time_point max() { return time_point(duration::max()); }

 private:
  duration d_;
};

template <class C, class D1, class R2, class P2>
constexpr auto operator+(const time_point<C, D1>& t, const duration<R2, P2>& d) {
  using result = decltype(t.time_since_epoch() + d);
  return time_point<C, result>(t.time_since_epoch() + d);
}
template <class R1, class P1, class C, class D2>
constexpr auto operator+(const duration<R1, P1>& d, const time_point<C, D2>& t) {
  return t + d;
}
template <class C, class D1, class R2, class P2>
constexpr auto operator-(const time_point<C, D1>& t, const duration<R2, P2>& d) {
  using result = decltype(t.time_since_epoch() - d);
  return time_point<C, result>(t.time_since_epoch() - d);
}
// The interval between two readings of one clock.
template <class C, class D1, class D2>
constexpr auto operator-(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return a.time_since_epoch() - b.time_since_epoch();
}

template <class C, class D1, class D2>
constexpr bool operator==(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return a.time_since_epoch() == b.time_since_epoch();
}
template <class C, class D1, class D2>
constexpr bool operator!=(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return !(a == b);
}
template <class C, class D1, class D2>
constexpr bool operator<(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return a.time_since_epoch() < b.time_since_epoch();
}
template <class C, class D1, class D2>
constexpr bool operator>(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return b < a;
}
template <class C, class D1, class D2>
constexpr bool operator<=(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return !(b < a);
}
template <class C, class D1, class D2>
constexpr bool operator>=(const time_point<C, D1>& a, const time_point<C, D2>& b) {
  return !(a < b);
}

// Conversion to a coarser duration: truncates toward zero.
template <class To, class C, class D>
constexpr time_point<C, To> time_point_cast(const time_point<C, D>& t) {
  return time_point<C, To>(duration_cast<To>(t.time_since_epoch()));
}

}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_TIME_POINT_HPP
