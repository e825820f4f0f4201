// duration: a count of ticks whose period is a std::ratio of seconds.
//
// The arithmetic, the comparisons and the casts are those of std::chrono::duration: every
// operation converts to the std::chrono::duration of the same rep and period, lets the standard
// library compute (with its common-type rules), and converts the result back. A duration converts
// implicitly to and from std::chrono durations wherever std::chrono itself would convert.
#ifndef ZORVIC_CHRONO_DURATION_HPP
#define ZORVIC_CHRONO_DURATION_HPP

#include <chrono>
#include <cstdint>
#include <ostream>
#include <ratio>
#include <type_traits>

namespace zorvic {
namespace chrono {

using std::ratio;

template <class Rep, class Period = std::ratio<1>>
class duration;

namespace detail {

template <class T>
struct is_duration : std::false_type {};
template <class Rep, class Period>
struct is_duration<duration<Rep, Period>> : std::true_type {};
template <class Rep, class Period>
struct is_duration<std::chrono::duration<Rep, Period>> : std::true_type {};

template <class StdDuration>
using from_std_t = duration<typename StdDuration::rep, typename StdDuration::period>;

}  // namespace detail

template <class Rep, class Period>
class duration {
 public:
  using rep = Rep;
  using period = typename Period::type;
  using std_duration = std::chrono::duration<Rep, period>;

  constexpr duration() : rep_() {}
  constexpr duration(const duration&) = default;
  duration& operator=(const duration&) = default;

  // From a count, where std::chrono accepts it (no float count into an integer duration).
  template <class Rep2, class = std::enable_if_t<!detail::is_duration<Rep2>::value &&
                                                 std::is_constructible<std_duration, const Rep2&>::value>>
  constexpr explicit duration(const Rep2& count) : rep_(static_cast<Rep>(count)) {}

  // From another duration or a std::chrono duration, where the conversion is exact (or the
  // target is floating point): the rules of std::chrono.
  template <class Rep2, class Period2,
            class = std::enable_if_t<
                std::is_convertible<std::chrono::duration<Rep2, Period2>, std_duration>::value>>
  constexpr duration(const duration<Rep2, Period2>& d) : rep_(std_duration(d.to_std()).count()) {}
  template <class Rep2, class Period2,
            class = std::enable_if_t<
                std::is_convertible<std::chrono::duration<Rep2, Period2>, std_duration>::value>>
  constexpr duration(const std::chrono::duration<Rep2, Period2>& d) : rep_(std_duration(d).count()) {}

  constexpr rep count() const { return rep_; }
  constexpr std_duration to_std() const { return std_duration(rep_); }
  // To any std::chrono duration that std::chrono converts to exactly (or to floating point).
  template <class Rep2, class Period2,
            class = std::enable_if_t<
                std::is_convertible<std_duration, std::chrono::duration<Rep2, Period2>>::value>>
  constexpr operator std::chrono::duration<Rep2, Period2>() const {
    return std::chrono::duration<Rep2, Period2>(to_std());
  }

  static constexpr duration zero() { return duration(std_duration::zero()); }
  static constexpr duration min() { return duration(std_duration::min()); }
  static constexpr duration max() { return duration(std_duration::max()); }

  constexpr duration operator+() const { return *this; }
  constexpr duration operator-() const { return duration(-rep_); }
  duration& operator++() {
    ++rep_;
    return *this;
  }
  duration operator++(int) { return duration(rep_++); }
  duration& operator--() {
    --rep_;
    return *this;
  }
  duration operator--(int) { return duration(rep_--); }
  duration& operator+=(const duration& d) {
    rep_ += d.rep_;
    return *this;
  }
  duration& operator-=(const duration& d) {
    rep_ -= d.rep_;
    return *this;
  }
  duration& operator*=(const rep& r) {
    rep_ *= r;
    return *this;
  }
  duration& operator/=(const rep& r) {
    rep_ /= r;
    return *this;
  }
  duration& operator%=(const rep& r) {
    rep_ %= r;
    return *this;
  }
  duration& operator%=(const duration& d) {
    rep_ %= d.rep_;
    return *this;
  }

 private:
  rep rep_;
};

template <class R1, class P1, class R2, class P2>
constexpr auto operator+(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  const auto r = a.to_std() + b.to_std();
  return detail::from_std_t<decltype(r)>(r);
}
template <class R1, class P1, class R2, class P2>
constexpr auto operator-(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  const auto r = a.to_std() - b.to_std();
  return detail::from_std_t<decltype(r)>(r);
}
template <class R1, class P, class R2, class = std::enable_if_t<!detail::is_duration<R2>::value>>
constexpr auto operator*(const duration<R1, P>& d, const R2& s)
    -> detail::from_std_t<decltype(d.to_std() * s)> {
  return detail::from_std_t<decltype(d.to_std() * s)>(d.to_std() * s);
}
template <class R1, class R2, class P, class = std::enable_if_t<!detail::is_duration<R1>::value>>
constexpr auto operator*(const R1& s, const duration<R2, P>& d) -> decltype(d * s) {
  return d * s;
}
template <class R1, class P, class R2, class = std::enable_if_t<!detail::is_duration<R2>::value>>
constexpr auto operator/(const duration<R1, P>& d, const R2& s)
    -> detail::from_std_t<decltype(d.to_std() / s)> {
  return detail::from_std_t<decltype(d.to_std() / s)>(d.to_std() / s);
}
// The ratio of two durations: a plain number.
template <class R1, class P1, class R2, class P2>
constexpr auto operator/(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() / b.to_std();
}
template <class R1, class P, class R2, class = std::enable_if_t<!detail::is_duration<R2>::value>>
constexpr auto operator%(const duration<R1, P>& d, const R2& s)
    -> detail::from_std_t<decltype(d.to_std() % s)> {
  return detail::from_std_t<decltype(d.to_std() % s)>(d.to_std() % s);
}
template <class R1, class P1, class R2, class P2>
constexpr auto operator%(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  const auto r = a.to_std() % b.to_std();
  return detail::from_std_t<decltype(r)>(r);
}

template <class R1, class P1, class R2, class P2>
constexpr bool operator==(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() == b.to_std();
}
template <class R1, class P1, class R2, class P2>
constexpr bool operator!=(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() != b.to_std();
}
template <class R1, class P1, class R2, class P2>
constexpr bool operator<(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() < b.to_std();
}
template <class R1, class P1, class R2, class P2>
constexpr bool operator<=(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() <= b.to_std();
}
template <class R1, class P1, class R2, class P2>
constexpr bool operator>(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() > b.to_std();
}
template <class R1, class P1, class R2, class P2>
constexpr bool operator>=(const duration<R1, P1>& a, const duration<R2, P2>& b) {
  return a.to_std() >= b.to_std();
}

// Conversion that may lose precision: truncates toward zero, like std::chrono::duration_cast.
template <class To, class Rep, class Period, class = std::enable_if_t<detail::is_duration<To>::value>>
constexpr To duration_cast(const duration<Rep, Period>& d) {
  return To(std::chrono::duration_cast<typename To::std_duration>(d.to_std()));
}

using nanoseconds = duration<std::int64_t, std::nano>;
using microseconds = duration<std::int64_t, std::micro>;
using milliseconds = duration<std::int64_t, std::milli>;
using seconds = duration<std::int64_t>;
using minutes = duration<std::int64_t, std::ratio<60>>;
using hours = duration<std::int64_t, std::ratio<3600>>;

// Writes the count (no unit suffix).
template <class Rep, class Period>
std::ostream& operator<<(std::ostream& os, const duration<Rep, Period>& d) {
  return os << d.count();
}

}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_DURATION_HPP
