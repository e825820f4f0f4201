// The clocks of the current process, all in nanoseconds:
//
//   process_real_cpu_clock     elapsed real time of the process (millisecond ticks, see below)
//   process_user_cpu_clock     user-mode CPU time
//   process_system_cpu_clock   kernel-mode CPU time
//   process_cpu_clock          the three at once, as a process_times record
//
// The real-time clock counts milliseconds since the library was loaded (for a program linked
// against it, since the process started) on the monotonic clock, and scales them by 1000000.
#ifndef ZORVIC_CHRONO_PROCESS_CPU_CLOCKS_HPP
#define ZORVIC_CHRONO_PROCESS_CPU_CLOCKS_HPP

#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>

#include "zorvic/chrono/config.hpp"
#include "zorvic/chrono/duration.hpp"
#include "zorvic/chrono/time_point.hpp"
#include "zorvic/system/error_code.hpp"

namespace zorvic {
namespace chrono {

// Three nanosecond counts, in this order. Arithmetic works field by field; the order compares
// real, then user, then system.
struct process_times {
  std::int64_t real;
  std::int64_t user;
  std::int64_t system;

  // Zeroes the fields even under default initialisation, so a std::chrono duration with this rep
  // starts at zero, unlike one with a built-in integer rep.
  constexpr process_times() noexcept : real(0), user(0), system(0) {}
  // Copies one count into all three fields: process_times(5) is {5;5;5}. std::chrono builds its
  // zero duration this way, from Rep(0). Being explicit, it keeps a bare integer from turning into
  // a record, so t + 5 does not compile.
  constexpr explicit process_times(std::int64_t all) noexcept : real(all), user(all), system(all) {}
  constexpr process_times(std::int64_t r, std::int64_t u, std::int64_t s) noexcept
      : real(r), user(u), system(s) {}

  process_times& operator+=(const process_times& o) noexcept {
    real += o.real;
    user += o.user;
    system += o.system;
    return *this;
  }
  process_times& operator-=(const process_times& o) noexcept {
    real -= o.real;
    user -= o.user;
    system -= o.system;
    return *this;
  }
  // The factor is a record too: {10;20;30} times process_times(2) gives {20;40;60}.
  process_times& operator*=(const process_times& o) noexcept {
    real *= o.real;
    user *= o.user;
    system *= o.system;
    return *this;
  }
  // Each field of the divisor must be nonzero, since these are integer divisions. Quotients
  // truncate toward zero.
  process_times& operator/=(const process_times& o) noexcept {
    real /= o.real;
    user /= o.user;
    system /= o.system;
    return *this;
  }
  // The divisor's fields must be nonzero here as well. A remainder takes the sign of the dividend,
  // so -7 % 3 is -1.
  process_times& operator%=(const process_times& o) noexcept {
    real %= o.real;
    user %= o.user;
    system %= o.system;
    return *this;
  }
  // No field may hold the minimum std::int64_t, whose negation does not fit the type.
  constexpr process_times operator-() const noexcept { return process_times(-real, -user, -system); }

  // The binary operators build a new record from the fields instead of calling the compound forms,
  // which are not constexpr.
  friend constexpr process_times operator+(process_times a, const process_times& b) noexcept {
    return process_times(a.real + b.real, a.user + b.user, a.system + b.system);
  }
  friend constexpr process_times operator-(process_times a, const process_times& b) noexcept {
    return process_times(a.real - b.real, a.user - b.user, a.system - b.system);
  }
  friend constexpr process_times operator*(process_times a, const process_times& b) noexcept {
    return process_times(a.real * b.real, a.user * b.user, a.system * b.system);
  }
  friend constexpr process_times operator/(process_times a, const process_times& b) noexcept {
    return process_times(a.real / b.real, a.user / b.user, a.system / b.system);
  }
  friend constexpr process_times operator%(process_times a, const process_times& b) noexcept {
    return process_times(a.real % b.real, a.user % b.user, a.system % b.system);
  }
  friend constexpr bool operator==(const process_times& a, const process_times& b) noexcept {
    return a.real == b.real && a.user == b.user && a.system == b.system;
  }
  friend constexpr bool operator!=(const process_times& a, const process_times& b) noexcept {
    return !(a == b);
  }
  // A later field counts only when the earlier ones tie: {5;9;0} is less than {6;0;0}, and {5;1;9}
  // is less than {5;2;0}. So a < b does not mean that every field of a is smaller.
  friend constexpr bool operator<(const process_times& a, const process_times& b) noexcept {
    if (a.real != b.real) return a.real < b.real;
    if (a.user != b.user) return a.user < b.user;
    return a.system < b.system;
  }
  // This and the next two derive from operator<, so a change to the field order there carries over
  // to them.
  friend constexpr bool operator>(const process_times& a, const process_times& b) noexcept { return b < a; }
  friend constexpr bool operator<=(const process_times& a, const process_times& b) noexcept {
    return !(b < a);
  }
  friend constexpr bool operator>=(const process_times& a, const process_times& b) noexcept {
    return !(a < b);
  }

  // Prints for example {12000000;3000000;1000000}. A width set on the stream is used up by the
  // opening brace. Streaming a zorvic duration formats into a string first, so there the width
  // covers the whole text.
  friend std::ostream& operator<<(std::ostream& os, const process_times& t) {
    return os << '{' << t.real << ';' << t.user << ';' << t.system << '}';
  }
};

// Declares one clock class; the semicolon comes from the place of use. The member duration is the
// std::chrono type, while time_point is built on the zorvic one, written chrono::duration because
// the member name hides the template. is_steady has no initialiser here, so it cannot be used in
// constant expressions. The now() without an argument has no channel for reporting an error; the
// other takes an error_code and may throw.
#define ZORVIC_CHRONO_PROCESS_CLOCK(name, rep_type)                             \
  class ZORVIC_CHRONO_DECL name {                                               \
   public:                                                                      \
    using rep = rep_type;                                                       \
    using period = std::nano;                                                   \
    using duration = std::chrono::duration<rep, period>;                        \
    using time_point = chrono::time_point<name, chrono::duration<rep, period>>; \
    static const bool is_steady; /* true */                                     \
                                                                                \
    name() = default;                                                           \
    name(const name&) = default;                                                \
    name& operator=(const name&) noexcept;                                      \
                                                                                \
    static time_point now() noexcept;                                           \
    static time_point now(system::error_code& ec); /* "chrono::" #name */       \
  }

// Each clock is its own tag in time_point, so readings of different clocks have different types
// although the three scalar clocks share rep and period.
ZORVIC_CHRONO_PROCESS_CLOCK(process_real_cpu_clock, std::int64_t);
ZORVIC_CHRONO_PROCESS_CLOCK(process_user_cpu_clock, std::int64_t);
ZORVIC_CHRONO_PROCESS_CLOCK(process_system_cpu_clock, std::int64_t);
// With a record as the rep, subtracting two counts yields the real, user and system differences
// together.
ZORVIC_CHRONO_PROCESS_CLOCK(process_cpu_clock, process_times);

#undef ZORVIC_CHRONO_PROCESS_CLOCK

}  // namespace chrono
}  // namespace zorvic

// Limits of a process_times rep: those of its fields (so that duration::min() and max() work).
namespace std {
// Traits such as is_signed are inherited from std::int64_t, and abs() for zorvic durations depends
// on that one. Functions returning a value must be redeclared to yield a record; those not hidden
// here still return a plain std::int64_t.
template <>
class numeric_limits<zorvic::chrono::process_times> : public numeric_limits<std::int64_t> {
 public:
  static constexpr zorvic::chrono::process_times min() noexcept {
    return zorvic::chrono::process_times(numeric_limits<std::int64_t>::min());
  }
  static constexpr zorvic::chrono::process_times max() noexcept {
    return zorvic::chrono::process_times(numeric_limits<std::int64_t>::max());
  }
  // std::chrono takes duration::min() from lowest(), not from min(). Without this, the inherited
  // version would return an integer, which the explicit constructor does not convert implicitly.
  static constexpr zorvic::chrono::process_times lowest() noexcept { return min(); }
};
}  // namespace std

#endif  // ZORVIC_CHRONO_PROCESS_CPU_CLOCKS_HPP
