// zorvic::posix_time::ptime: a point of calendar time in microseconds since 1970-01-01 00:00:00
// UTC, the absolute times thread::timed_join() and thread::sleep() take, plus three special
// values.
//
// Special values and how the waits treat them:
//   pos_infin        later than every time: timed_join() waits until the thread ends, sleep()
//                    until the thread is interrupted;
//   neg_infin        earlier than every time: a time in the past;
//   not_a_date_time  no time at all (also the default): treated as a time in the past, so a
//                    wait until it returns after one attempt and never blocks.
// Arithmetic on a special value leaves it unchanged; finite results saturate one step short of
// the special values.
#ifndef ZORVIC_THREAD_POSIX_TIME_HPP
#define ZORVIC_THREAD_POSIX_TIME_HPP

#include <chrono>
#include <cstdint>
#include <limits>

namespace zorvic {
namespace posix_time {

enum special_values { not_a_date_time, neg_infin, pos_infin };

class ptime {
 public:
  using rep = std::int64_t;

  // not_a_date_time.
  constexpr ptime() noexcept : us_(nadt_rep) {}
  constexpr ptime(special_values v) noexcept  // NOLINT: a special value is a time
      : us_(v == pos_infin   ? pos_rep
            : v == neg_infin ? neg_rep
                             : nadt_rep) {}

  // The same instant, truncated to the microsecond below.
  template <class Duration>
  ptime(std::chrono::time_point<std::chrono::system_clock, Duration> t) noexcept  // NOLINT
      : us_(clamp(std::chrono::floor<std::chrono::microseconds>(t.time_since_epoch()).count())) {}

  static constexpr ptime from_microseconds_since_epoch(rep us) noexcept { return ptime(raw{}, clamp(us)); }

  // The current calendar time (the system clock).
  static ptime now() { return ptime(std::chrono::system_clock::now()); }

  // pre: is_finite().
  constexpr rep microseconds_since_epoch() const noexcept { return us_; }

  constexpr bool is_pos_infinity() const noexcept { return us_ == pos_rep; }
  constexpr bool is_neg_infinity() const noexcept { return us_ == neg_rep; }
  constexpr bool is_not_a_date_time() const noexcept { return us_ == nadt_rep; }
  constexpr bool is_special() const noexcept {
    return is_pos_infinity() || is_neg_infinity() || is_not_a_date_time();
  }
  constexpr bool is_finite() const noexcept { return !is_special(); }

  template <class Rep, class Period>
  ptime& operator+=(std::chrono::duration<Rep, Period> d) noexcept {
    if (is_special()) return *this;
    const rep delta = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    rep sum;
    if (__builtin_add_overflow(us_, delta, &sum)) sum = delta > 0 ? max_finite : min_finite;
    us_ = clamp(sum);
    return *this;
  }
  template <class Rep, class Period>
  ptime& operator-=(std::chrono::duration<Rep, Period> d) noexcept {
    return *this += -std::chrono::duration_cast<std::chrono::microseconds>(d);
  }
  template <class Rep, class Period>
  friend ptime operator+(ptime t, std::chrono::duration<Rep, Period> d) noexcept {
    return t += d;
  }
  template <class Rep, class Period>
  friend ptime operator-(ptime t, std::chrono::duration<Rep, Period> d) noexcept {
    return t -= d;
  }

  // Equal representations compare equal (not_a_date_time equals itself, unlike a NaN).
  friend constexpr bool operator==(ptime a, ptime b) noexcept { return a.us_ == b.us_; }
  friend constexpr bool operator!=(ptime a, ptime b) noexcept { return a.us_ != b.us_; }

 private:
  struct raw {};
  constexpr ptime(raw, rep us) noexcept : us_(us) {}

  static constexpr rep neg_rep = std::numeric_limits<rep>::min();
  static constexpr rep pos_rep = std::numeric_limits<rep>::max();
  static constexpr rep nadt_rep = pos_rep - 1;
  static constexpr rep min_finite = neg_rep + 1;
  static constexpr rep max_finite = nadt_rep - 1;

  static constexpr rep clamp(rep us) noexcept {
    return us < min_finite ? min_finite : us > max_finite ? max_finite : us;
  }

  rep us_;
};

}  // namespace posix_time
}  // namespace zorvic

#endif  // ZORVIC_THREAD_POSIX_TIME_HPP
