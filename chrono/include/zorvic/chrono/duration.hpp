// duration: a count of ticks whose period is a std::ratio of seconds.
//
// zorvic::chrono::duration<Rep, Period> is a std::chrono::duration<Rep, Period> (its only base,
// no data of its own), so every std::chrono facility takes it as it is: std::chrono::duration_cast,
// floor, ceil, round, abs, comparisons, sleep_for, wait_for. What the derived type adds:
//   - arithmetic whose result is again a zorvic duration (also against std durations: zdur + 1s);
//   - duration_cast, floor, ceil, round and abs of this namespace, which cast to a zorvic or a std
//     duration;
//   - operator<<, which writes the count and the unit as C++20 does ("51126ns", "3[1/3]s").
// Conversions between durations follow std::chrono: exact ones are implicit, lossy ones are casts.
#ifndef ZORVIC_CHRONO_DURATION_HPP
#define ZORVIC_CHRONO_DURATION_HPP

#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>
#include <ratio>
#include <sstream>
#include <string>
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

template <class T>
struct is_zorvic_duration : std::false_type {};
template <class Rep, class Period>
struct is_zorvic_duration<duration<Rep, Period>> : std::true_type {};

// The std::chrono duration with the rep and period of D.
template <class D>
using std_duration_t = std::chrono::duration<typename D::rep, typename D::period>;

// The zorvic duration with the rep and period of D.
template <class D>
using from_std_t = duration<typename D::rep, typename D::period>;

template <class D1, class D2>
using common_t = from_std_t<std::common_type_t<std_duration_t<D1>, std_duration_t<D2>>>;

}  // namespace detail

template <class Rep, class Period>
class duration : public std::chrono::duration<Rep, Period> {
  using base = std::chrono::duration<Rep, Period>;

 public:
  using rep = Rep;
  using period = typename Period::type;
  using std_duration = base;

  constexpr duration() : base() {}  // zero
  constexpr duration(const duration&) = default;
  duration& operator=(const duration&) = default;

  // From a count, where std::chrono accepts it (no float count into an integer duration).
  template <class Rep2, class = std::enable_if_t<!detail::is_duration<Rep2>::value &&
                                                 std::is_constructible<base, const Rep2&>::value>>
  constexpr explicit duration(const Rep2& count) : base(count) {}

  // From a zorvic or std::chrono duration, where the conversion is exact (or the target is
  // floating point): the rules of std::chrono.
  template <class Rep2, class Period2,
            class = std::enable_if_t<std::is_convertible<std::chrono::duration<Rep2, Period2>, base>::value>>
  constexpr duration(const std::chrono::duration<Rep2, Period2>& d) : base(d) {}

  constexpr base to_std() const { return *this; }

  static constexpr duration zero() { return duration(base::zero()); }
  static constexpr duration min() { return duration(base::min()); }
  static constexpr duration max() { return duration(base::max()); }

  constexpr duration operator+() const { return *this; }
  constexpr duration operator-() const { return duration(-to_std()); }
  duration& operator++() {
    base::operator++();
    return *this;
  }
  duration operator++(int) { return duration(base::operator++(0)); }
  duration& operator--() {
    base::operator--();
    return *this;
  }
  duration operator--(int) { return duration(base::operator--(0)); }
  duration& operator+=(const base& d) {
    base::operator+=(d);
    return *this;
  }
  duration& operator-=(const base& d) {
    base::operator-=(d);
    return *this;
  }
  duration& operator*=(const rep& r) {
    base::operator*=(r);
    return *this;
  }
  duration& operator/=(const rep& r) {
    base::operator/=(r);
    return *this;
  }
  duration& operator%=(const rep& r) {
    base::operator%=(r);
    return *this;
  }
  duration& operator%=(const base& d) {
    base::operator%=(d);
    return *this;
  }
};

// Sums, differences and remainders of two durations, either of which may be a std::chrono
// duration, are zorvic durations of the common type. Overloads for (zorvic, zorvic), (zorvic, std)
// and (std, zorvic) are each a better match than std::chrono's own for their arguments.
#define ZORVIC_CHRONO_DURATION_OPERATOR(op)                                                       \
  template <class R1, class P1, class R2, class P2>                                               \
  constexpr auto operator op(const duration<R1, P1>& a, const duration<R2, P2>& b) {              \
    return detail::common_t<duration<R1, P1>, duration<R2, P2>>(a.to_std() op b.to_std());        \
  }                                                                                               \
  template <class R1, class P1, class R2, class P2>                                               \
  constexpr auto operator op(const duration<R1, P1>& a, const std::chrono::duration<R2, P2>& b) { \
    return detail::common_t<duration<R1, P1>, std::chrono::duration<R2, P2>>(a.to_std() op b);    \
  }                                                                                               \
  template <class R1, class P1, class R2, class P2>                                               \
  constexpr auto operator op(const std::chrono::duration<R1, P1>& a, const duration<R2, P2>& b) { \
    return detail::common_t<std::chrono::duration<R1, P1>, duration<R2, P2>>(a op b.to_std());    \
  }
ZORVIC_CHRONO_DURATION_OPERATOR(+)
ZORVIC_CHRONO_DURATION_OPERATOR(-)
ZORVIC_CHRONO_DURATION_OPERATOR(%)
#undef ZORVIC_CHRONO_DURATION_OPERATOR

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
template <class R1, class P, class R2, class = std::enable_if_t<!detail::is_duration<R2>::value>>
constexpr auto operator%(const duration<R1, P>& d, const R2& s)
    -> detail::from_std_t<decltype(d.to_std() % s)> {
  return detail::from_std_t<decltype(d.to_std() % s)>(d.to_std() % s);
}
// The ratio of two durations (a plain number) and all comparisons are std::chrono's own.

namespace detail {

template <class To>
using std_target_t = std::chrono::duration<typename To::rep, typename To::period>;

}  // namespace detail

// Conversions that may lose precision, to a zorvic or a std::chrono duration `To`.
// duration_cast truncates toward zero; floor, ceil and round go toward -inf, +inf and the nearest
// (ties to even), as their std::chrono namesakes. The zorvic overloads are the better match for a
// zorvic argument, so unqualified calls that also see std::chrono stay unambiguous.
#define ZORVIC_CHRONO_DURATION_CAST(name, requirement)                                \
  template <class To, class Rep, class Period, class = std::enable_if_t<requirement>> \
  constexpr To name(const duration<Rep, Period>& d) {                                 \
    return To(std::chrono::name<detail::std_target_t<To>>(d.to_std()));               \
  }                                                                                   \
  template <class To, class Rep, class Period, class = std::enable_if_t<requirement>> \
  constexpr To name(const std::chrono::duration<Rep, Period>& d) {                    \
    return To(std::chrono::name<detail::std_target_t<To>>(d));                        \
  }
ZORVIC_CHRONO_DURATION_CAST(duration_cast, detail::is_duration<To>::value)
ZORVIC_CHRONO_DURATION_CAST(floor, detail::is_duration<To>::value)
ZORVIC_CHRONO_DURATION_CAST(ceil, detail::is_duration<To>::value)
ZORVIC_CHRONO_DURATION_CAST(round, detail::is_duration<To>::value &&
                                       !std::chrono::treat_as_floating_point<typename To::rep>::value)
#undef ZORVIC_CHRONO_DURATION_CAST

template <class Rep, class Period, class = std::enable_if_t<std::numeric_limits<Rep>::is_signed>>
constexpr duration<Rep, Period> abs(const duration<Rep, Period>& d) {
  return d >= d.zero() ? d : -d;
}

using nanoseconds = duration<std::int64_t, std::nano>;
using microseconds = duration<std::int64_t, std::micro>;
using milliseconds = duration<std::int64_t, std::milli>;
using seconds = duration<std::int64_t>;
using minutes = duration<std::int64_t, std::ratio<60>>;
using hours = duration<std::int64_t, std::ratio<3600>>;

namespace detail {

// The unit of a period as C++20 streams it: "ns", "\u00b5s", "min", "[60]s", "[1/3]s". The micro
// sign is written in UTF-8 on char streams and as U+00B5 on wide ones; other character types get
// "us".
template <class Period, class Char>
std::basic_string<Char> unit_suffix() {
  auto widen = [](const char* s) {
    std::basic_string<Char> out;
    for (; *s != '\0'; ++s) out.push_back(static_cast<Char>(*s));
    return out;
  };
  using P = typename Period::type;
  if constexpr (std::is_same<P, std::micro>::value) {
    if constexpr (std::is_same<Char, char>::value) return widen("\xC2\xB5s");
    if constexpr (std::is_same<Char, wchar_t>::value)
      return std::basic_string<Char>(1, Char(0xB5)) + widen("s");
    return widen("us");
  }
  struct named {
    std::intmax_t num, den;
    const char* text;
  };
  static constexpr named units[] = {
      {1, 1000000000000000000, "as"},
      {1, 1000000000000000, "fs"},
      {1, 1000000000000, "ps"},
      {1, 1000000000, "ns"},
      {1, 1000, "ms"},
      {1, 100, "cs"},
      {1, 10, "ds"},
      {1, 1, "s"},
      {10, 1, "das"},
      {100, 1, "hs"},
      {1000, 1, "ks"},
      {1000000, 1, "Ms"},
      {1000000000, 1, "Gs"},
      {1000000000000, 1, "Ts"},
      {1000000000000000, 1, "Ps"},
      {1000000000000000000, 1, "Es"},
      {60, 1, "min"},
      {3600, 1, "h"},
      {86400, 1, "d"},
  };
  for (const named& u : units)
    if (u.num == P::num && u.den == P::den) return widen(u.text);
  std::string text = "[" + std::to_string(P::num);
  if (P::den != 1) text += "/" + std::to_string(P::den);
  return widen((text + "]s").c_str());
}

}  // namespace detail

// Writes the count and the unit ("51126ns"), formatted with the stream's flags, locale and
// precision; a width applies to the whole text.
template <class Char, class Traits, class Rep, class Period>
std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& os,
                                             const duration<Rep, Period>& d) {
  std::basic_ostringstream<Char, Traits> text;
  text.flags(os.flags());
  text.imbue(os.getloc());
  text.precision(os.precision());
  text << d.count() << detail::unit_suffix<Period, Char>();
  return os << text.str();
}

}  // namespace chrono
}  // namespace zorvic

// The common type of two durations of which one at least is a zorvic duration: the zorvic
// duration of std::chrono's common type.
namespace std {
template <class R1, class P1, class R2, class P2>
struct common_type<zorvic::chrono::duration<R1, P1>, zorvic::chrono::duration<R2, P2>> {
  using type = zorvic::chrono::detail::common_t<chrono::duration<R1, P1>, chrono::duration<R2, P2>>;
};
template <class R1, class P1, class R2, class P2>
struct common_type<zorvic::chrono::duration<R1, P1>, chrono::duration<R2, P2>> {
  using type = zorvic::chrono::detail::common_t<chrono::duration<R1, P1>, chrono::duration<R2, P2>>;
};
template <class R1, class P1, class R2, class P2>
struct common_type<chrono::duration<R1, P1>, zorvic::chrono::duration<R2, P2>> {
  using type = zorvic::chrono::detail::common_t<chrono::duration<R1, P1>, chrono::duration<R2, P2>>;
};
}  // namespace std

#endif  // ZORVIC_CHRONO_DURATION_HPP
