// The clocks as a C++ user writes them beside std::chrono: mixed arithmetic, the standard casts,
// the standard waits, the calendar clock's conversions, and streaming with units. Built twice,
// as C++17 and as C++20.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#include "zorvic/chrono/chrono.hpp"

namespace {

namespace zc = zorvic::chrono;
using namespace std::chrono_literals;

// One suite name per language version, so that the two builds' cases have their own names.
#if __cplusplus > 201703L
#  define STD_INTEROP std_interop_cxx20
#else
// TEST hands its arguments through a further macro before pasting them into a class name, so
// STD_INTEROP is expanded first and the cases register under the suite name chosen here.
#  define STD_INTEROP std_interop
#endif

// An operation with a zorvic operand gives a zorvic duration whichever side that operand is on, in
// the common period, here the finer of the two. The static asserts pin the type and the EXPECT
// lines the value, because durations of different types can still compare equal.
TEST(STD_INTEROP, mixed_arithmetic_gives_zorvic_durations) {
  const zc::milliseconds zdur(250);
  const auto sum = zdur + 1s;
  // The const comes from `const auto`: decltype of the variable keeps it, so the expected type has
  // to carry it too.
  static_assert(std::is_same<decltype(sum), const zc::milliseconds>::value, "zorvic ms");
  EXPECT_EQ(sum.count(), 1250);
  const auto diff = 1s - zdur;
  static_assert(std::is_same<decltype(diff), const zc::milliseconds>::value, "zorvic ms");
  EXPECT_EQ(diff.count(), 750);
  const auto micro = zdur + 10us;
  static_assert(std::is_same<decltype(micro), const zc::microseconds>::value, "common period");
  EXPECT_EQ(micro.count(), 250010);
  EXPECT_EQ((zdur % 100ms).count(), 50);
  // Dividing by a duration gives a plain count, 250 / 50 = 5, while the remainder above is again a
  // duration, 250 - 2 * 100 = 50 ms.
  EXPECT_EQ(zdur / 50ms, 5);
  EXPECT_EQ(zdur * 4, 1s);
  EXPECT_TRUE(zdur < 1s);
  EXPECT_TRUE(1s > zdur);
  EXPECT_TRUE(zc::seconds(60) == 1min);
  zc::nanoseconds n(5);
  // Compound operators keep the left side's type, so the right side must convert to nanoseconds
  // exactly: 5 + 1000 - 2 = 1003.
  n += 1us;
  n -= 2ns;
  EXPECT_EQ(n.count(), 1003);
  // Generic code asks for the common type without using an operator, so it is checked by itself: a
  // std operand must not turn the result into a std duration.
  static_assert(
      std::is_same<std::common_type_t<zc::seconds, std::chrono::milliseconds>, zc::milliseconds>::value,
      "common type of a zorvic and a std duration");
  static_assert(std::is_same<std::common_type_t<zc::minutes, zc::seconds>, zc::seconds>::value, "zorvic");
}

// The std functions themselves are called on a zorvic argument. 2500700 us is 2.5007 s, so floor
// gives 2 and ceil 3; round gives 3 because the value lies past the half, which leaves ties to the
// next test.
TEST(STD_INTEROP, standard_casts_take_zorvic_durations) {
  const zc::microseconds zdur(2500700);
  const std::chrono::milliseconds ms = std::chrono::duration_cast<std::chrono::milliseconds>(zdur);
  EXPECT_EQ(ms.count(), 2500);
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(zdur).count(), 2);
  EXPECT_EQ(std::chrono::ceil<std::chrono::seconds>(zdur).count(), 3);
  EXPECT_EQ(std::chrono::round<std::chrono::seconds>(zdur).count(), 3);
  const std::chrono::nanoseconds exact = zdur;  // exact conversions stay implicit
  EXPECT_EQ(exact.count(), 2500700000);
  // Both directions between the libraries are checked: an implicit conversion to a coarser unit
  // would silently drop the fraction.
  static_assert(!std::is_convertible<zc::microseconds, std::chrono::seconds>::value, "lossy needs a cast");
  static_assert(!std::is_convertible<std::chrono::microseconds, zc::seconds>::value, "lossy needs a cast");
}

TEST(STD_INTEROP, zorvic_casts_round_as_their_std_namesakes) {
  // The ties show that a half goes to the even neighbour: 1500 and 2500 us both round to 2 ms,
  // -1500 and -2500 both to -2. The negative rows tell truncation from floor: -1 us casts to 0 but
  // floors to -1.
  struct {
    std::int64_t us;
    std::int64_t cast, floor, ceil, round;  // in milliseconds
  } const cases[] = {
      {1500, 1, 1, 2, 2}, {2500, 2, 2, 3, 2}, {-1500, -1, -2, -1, -2}, {-2500, -2, -3, -2, -2},
      {1499, 1, 1, 2, 1}, {0, 0, 0, 0, 0},    {-1, 0, -1, 0, 0},       {999999, 999, 999, 1000, 1000},
  };
  for (const auto& c : cases) {
    // A failed check names the same source line for every row; the trace adds the row's
    // microseconds to the message.
    SCOPED_TRACE(c.us);
    const zc::microseconds z(c.us);
    const std::chrono::microseconds s(c.us);
    EXPECT_EQ(zc::duration_cast<zc::milliseconds>(z).count(), c.cast);
    EXPECT_EQ(zc::duration_cast<std::chrono::milliseconds>(z).count(), c.cast);
    EXPECT_EQ(zc::duration_cast<zc::milliseconds>(s).count(), c.cast);
    EXPECT_EQ(zc::floor<zc::milliseconds>(z).count(), c.floor);
    EXPECT_EQ(zc::floor<std::chrono::milliseconds>(s).count(), c.floor);
    EXPECT_EQ(zc::ceil<zc::milliseconds>(z).count(), c.ceil);
    EXPECT_EQ(zc::round<zc::milliseconds>(z).count(), c.round);
    EXPECT_EQ(zc::abs(z).count(), c.us < 0 ? -c.us : c.us);
  }
  // A cast returns the type named by the caller, std or zorvic, unlike the mixed arithmetic, where
  // zorvic wins.
  static_assert(std::is_same<decltype(zc::duration_cast<std::chrono::milliseconds>(zc::seconds(1))),
                             std::chrono::milliseconds>::value,
                "casts to the type asked for");
  static_assert(std::is_same<decltype(zc::floor<zc::seconds>(1500ms)), zc::seconds>::value, "zorvic target");

  // -1.5 s lies halfway between -2 and -1, so round picks the even -2, while both libraries' casts
  // truncate toward zero to -1.
  const zc::steady_clock::time_point t(zc::milliseconds(-1500));
  EXPECT_EQ(zc::floor<zc::seconds>(t).time_since_epoch().count(), -2);
  EXPECT_EQ(zc::ceil<zc::seconds>(t).time_since_epoch().count(), -1);
  EXPECT_EQ(zc::round<zc::seconds>(t).time_since_epoch().count(), -2);
  EXPECT_EQ(zc::time_point_cast<zc::seconds>(t).time_since_epoch().count(), -1);
  EXPECT_EQ(std::chrono::time_point_cast<std::chrono::seconds>(t).time_since_epoch().count(), -1);
}

TEST(STD_INTEROP, standard_waits_take_zorvic_time_points) {
  const auto start = zc::steady_clock::now();
  std::this_thread::sleep_until(zc::steady_clock::now() + 5ms);
  // The standard library sleeps once for a steady clock; where the system's sleep wakes up to a
  // timer tick early (Wine), the interval falls short of the deadline by that much.
  EXPECT_GE(zc::steady_clock::now() - start, 3ms);

  std::mutex m;
  std::condition_variable cv;
  // wait_until needs the mutex held by the calling thread and holds it again on return, so one
  // lock serves both waits. Nothing notifies cv, so the waits end through their deadlines.
  std::unique_lock<std::mutex> lock(m);
  const auto deadline = zc::steady_clock::now() + 1ms;
  EXPECT_EQ(cv.wait_until(lock, deadline), std::cv_status::timeout);
  // A time-out must not be reported before the clock named by the deadline has reached it, even if
  // the library waits on another clock inside.
  EXPECT_GE(zc::steady_clock::now(), deadline);
  // The overload with a predicate returns the predicate's last value instead of a cv_status, so a
  // time-out shows up as false.
  EXPECT_FALSE(cv.wait_until(lock, zc::steady_clock::now() + 1ms, [] { return false; }));
  std::this_thread::sleep_for(zc::microseconds(100));
}

TEST(STD_INTEROP, calendar_time_points_convert_to_and_from_std_system_clock) {
  const auto before = std::chrono::system_clock::now();
  const std::chrono::system_clock::time_point tp = zc::system_clock::now();
  const auto after = std::chrono::system_clock::now();
  // The zorvic reading counts units of 100 ns and can therefore lie just below a finer std reading
  // taken before it; the microsecond of slack at either end absorbs that.
  EXPECT_LE(before - 1us, tp);
  EXPECT_LE(tp, after + 1us);

  // Exact conversions are implicit both ways; one that truncates is explicit.
  const zc::system_clock::time_point z(zc::system_clock::duration(16000000000000007));
  // The count is 1600000000 s plus 7 units of 100 ns. Those last 700 ns would be lost if either
  // direction passed through microseconds.
  const std::chrono::system_clock::time_point s = z;
  EXPECT_EQ(s.time_since_epoch(), 1600000000000000700ns);
  const zc::system_clock::time_point back(s);
  EXPECT_EQ(back, z);
  // The cast drops the 700 ns, then the implicit conversion multiplies by 10000000 units a second,
  // so the count ends in zeros.
  const zc::system_clock::time_point from_seconds = std::chrono::time_point_cast<std::chrono::seconds>(s);
  EXPECT_EQ(from_seconds.time_since_epoch().count(), 16000000000000000);
  const zc::time_point<zc::system_clock, zc::nanoseconds> fine = std::chrono::system_clock::now();
  EXPECT_GE(fine.time_since_epoch(), s.time_since_epoch());
  // -150 ns is -1.5 units: truncation gives -1 where floor would give -2.
  const zc::system_clock::time_point truncated(std::chrono::system_clock::time_point(-150ns));
  EXPECT_EQ(truncated.time_since_epoch().count(), -1);  // toward zero, as time_point_cast
  static_assert(
      std::is_convertible<zc::system_clock::time_point, std::chrono::system_clock::time_point>::value,
      "100 ns to the std clock's unit is exact");
  // Nanoseconds are named outright because the std clock's own unit differs between standard
  // libraries.
  static_assert(
      !std::is_convertible<std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>,
                           zc::system_clock::time_point>::value,
      "nanoseconds to 100 ns would truncate");
  // Only the calendar clock shares an epoch with a std clock.
  static_assert(
      !std::is_convertible<zc::steady_clock::time_point, std::chrono::steady_clock::time_point>::value,
      "the steady clocks' epochs are unrelated");
  EXPECT_EQ(zc::system_clock::to_time_t(zc::system_clock::time_point(s)), 1600000000);
}

#if __cplusplus > 201703L
// The trait arrived with C++20, hence the guard. It is settled at compile time, so a clock lacking
// a required member such as is_steady or now() stops the build instead of failing the run.
TEST(STD_INTEROP, every_clock_is_a_clock) {
  static_assert(std::chrono::is_clock_v<zc::system_clock>);
  static_assert(std::chrono::is_clock_v<zc::steady_clock>);
  static_assert(std::chrono::is_clock_v<zc::thread_clock>);
  static_assert(std::chrono::is_clock_v<zc::process_real_cpu_clock>);
  static_assert(std::chrono::is_clock_v<zc::process_user_cpu_clock>);
  static_assert(std::chrono::is_clock_v<zc::process_system_cpu_clock>);
  static_assert(std::chrono::is_clock_v<zc::process_cpu_clock>);
  SUCCEED();
}
#endif

TEST(STD_INTEROP, durations_stream_with_their_unit) {
  // A fresh stream for each value keeps formatting state from leaking between cases.
  auto text = [](const auto& d) {
    std::ostringstream os;
    os << d;
    return os.str();
  };
  // Periods with a known symbol print it; others print their ratio in brackets, without the
  // denominator when that is 1. The micro sign takes two UTF-8 bytes in narrow text. A
  // process_cpu_clock duration holds three counts, hence the braces.
  struct {
    std::string written, expected;
  } const cases[] = {
      {text(zc::nanoseconds(51126)), "51126ns"},
      {text(zc::microseconds(7)), "7\xC2\xB5s"},
      {text(zc::milliseconds(-3)), "-3ms"},
      {text(zc::seconds(2)), "2s"},
      {text(zc::minutes(4)), "4min"},
      {text(zc::hours(5)), "5h"},
      {text(zc::duration<int, std::ratio<86400>>(1)), "1d"},
      {text(zc::duration<int, std::centi>(6)), "6cs"},
      {text(zc::duration<int, std::kilo>(8)), "8ks"},
      {text(zc::duration<int, std::ratio<7>>(2)), "2[7]s"},
      {text(zc::duration<int, std::ratio<1, 3>>(3)), "3[1/3]s"},
      {text(zc::duration<int, std::ratio<2, 6>>(1)), "1[1/3]s"},  // the reduced ratio
      {text(zc::duration<double>(1.5)), "1.5s"},
      {text(zc::steady_clock::time_point(zc::nanoseconds(42)).time_since_epoch()), "42ns"},
      {text(zc::process_cpu_clock::time_point() - zc::process_cpu_clock::time_point()), "{0;0;0}ns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.written, c.expected);
  }
  std::ostringstream os;
  // "12ms" has four characters, so width 8 adds four dots; padding the number alone would add six.
  // Output resets the width, so the second duration is not padded, whereas fixed and the precision
  // stay set and give 0.50.
  os << std::setw(8) << std::setfill('.') << zc::milliseconds(12) << '|' << std::fixed << std::setprecision(2)
     << zc::duration<double, std::milli>(0.5);
  EXPECT_EQ(os.str(), "....12ms|0.50ms");  // the width applies to the whole text
  std::wostringstream wide;
  wide << zc::microseconds(3) << L' ' << zc::seconds(1);
  EXPECT_EQ(wide.str(), L"3\u00b5s 1s");
}

}  // namespace
