// The duration, time_point and process_times types: arithmetic, comparison, conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <type_traits>

#include "zorvic/chrono/chrono.hpp"

namespace {

namespace zc = zorvic::chrono;

TEST(duration, arithmetic_uses_the_common_period) {
  const zc::milliseconds ms(1500);
  const zc::seconds s(2);
  const auto sum = ms + s;
  // A second is a whole number of milliseconds, so the finer period is the common one and no
  // precision is lost. The const comes from the declaration of sum.
  static_assert(std::is_same<decltype(sum), const zc::milliseconds>::value, "common period of ms and s");
  EXPECT_EQ(sum.count(), 3500);
  // The seconds are converted before the subtraction: 2000 - 1500 = 500.
  EXPECT_EQ((s - ms).count(), 500);
  EXPECT_EQ((ms * 2).count(), 3000);
  EXPECT_EQ((3 * ms).count(), 4500);
  EXPECT_EQ((ms / 4).count(), 375);
  // Dividing one duration by another gives a plain number, while dividing by a number, as above,
  // gives a duration.
  EXPECT_EQ(ms / zc::milliseconds(500), 3);
  EXPECT_EQ((ms % 7).count(), 1500 % 7);
  // The divisor becomes 2000 ms first, so 1500 is left whole. Taking the bare counts, 1500 % 2,
  // would give 0.
  EXPECT_EQ((ms % s).count(), 1500);
  EXPECT_EQ((-ms).count(), -1500);

  zc::nanoseconds n(10);
  n += zc::nanoseconds(5);
  n -= zc::nanoseconds(3);
  n *= 2;
  n /= 3;
  // The steps give 10 + 5 = 15, then 12, 24 and 24 / 3 = 8.
  EXPECT_EQ(n.count(), 8);
  // The postfix form hands back the old 8 and leaves 9, so the prefix form on the next line gives
  // 10.
  EXPECT_EQ((n++).count(), 8);
  EXPECT_EQ((++n).count(), 10);
  EXPECT_EQ((--n).count(), 9);
  EXPECT_EQ(zc::nanoseconds::zero().count(), 0);
  EXPECT_EQ(zc::nanoseconds().count(), 0);
}

TEST(duration, comparisons_across_periods) {
  // Both sides are brought to the common period before they are compared. The bare counts, 1 and
  // 1000, would differ.
  EXPECT_EQ(zc::seconds(1), zc::milliseconds(1000));
  EXPECT_NE(zc::seconds(1), zc::milliseconds(999));
  EXPECT_LT(zc::milliseconds(999), zc::seconds(1));
  EXPECT_LE(zc::milliseconds(1000), zc::seconds(1));
  EXPECT_GT(zc::minutes(1), zc::seconds(59));
  EXPECT_GE(zc::hours(1), zc::minutes(60));
}

TEST(duration, exact_conversions_are_implicit_lossy_ones_are_casts) {
  // These two rules keep precision from being lost silently: an implicit conversion has to be
  // exact, and a truncating one has to be written as duration_cast.
  static_assert(std::is_convertible<zc::seconds, zc::nanoseconds>::value, "coarse to fine is exact");
  static_assert(!std::is_convertible<zc::nanoseconds, zc::seconds>::value, "fine to coarse would truncate");
  const zc::nanoseconds n = zc::seconds(3);
  EXPECT_EQ(n.count(), 3000000000);
  EXPECT_EQ(zc::duration_cast<zc::seconds>(zc::milliseconds(2999)).count(), 2);
  EXPECT_EQ(zc::duration_cast<zc::seconds>(zc::milliseconds(-2999)).count(), -2);  // toward zero
  // A floating-point count can hold fractions, so going from fine to coarse is allowed here
  // without a cast. The result is in seconds.
  const zc::duration<double> d = zc::milliseconds(250);
  EXPECT_DOUBLE_EQ(d.count(), 0.25);
}

TEST(duration, converts_to_and_from_std_chrono) {
  const std::chrono::nanoseconds std_ns = zc::microseconds(7);
  EXPECT_EQ(std_ns.count(), 7000);
  // The target has the same 100 ns period as the system clock, so the count passes through
  // unscaled.
  const std::chrono::duration<std::int64_t, std::ratio<1, 10000000>> ticks = zc::system_clock::duration(42);
  EXPECT_EQ(ticks.count(), 42);
  const zc::nanoseconds from_std = std::chrono::milliseconds(3);
  EXPECT_EQ(from_std.count(), 3000000);
  const zc::steady_clock::duration from_std_seconds = std::chrono::seconds(2);
  EXPECT_EQ(from_std_seconds.count(), 2000000000);
  // The std cast deduces its argument type, and deduction does not consider implicit conversions,
  // so to_std() has to be called by name. The 4500 ms are cut to 4 s.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(zc::milliseconds(4500).to_std()).count(), 4);
}

TEST(time_point, arithmetic_and_comparison) {
  using tp = zc::steady_clock::time_point;
  const tp a(zc::nanoseconds(100));
  // The microsecond is scaled to the clock's nanoseconds before it is added: 100 + 1000 = 1100.
  const tp b = a + zc::microseconds(1);
  EXPECT_EQ(b.time_since_epoch().count(), 1100);
  // A point minus a point is a duration, whereas a point minus a duration, on the next line, is
  // again a point.
  EXPECT_EQ((b - a).count(), 1000);
  EXPECT_EQ((b - zc::nanoseconds(1100)).time_since_epoch().count(), 0);
  EXPECT_EQ((zc::nanoseconds(5) + a).time_since_epoch().count(), 105);
  EXPECT_LT(a, b);
  EXPECT_LE(a, a);
  EXPECT_GT(b, a);
  EXPECT_GE(b, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(tp().time_since_epoch().count(), 0);
  tp c = a;
  c += zc::nanoseconds(10);
  c -= zc::nanoseconds(20);
  EXPECT_EQ(c.time_since_epoch().count(), 90);
  // The cast truncates, so 2.5 s after the epoch becomes 2.
  const auto secs = zc::time_point_cast<zc::seconds>(tp(zc::nanoseconds(2500000000)));
  EXPECT_EQ(secs.time_since_epoch().count(), 2);
}

TEST(process_times, field_by_field_arithmetic) {
  // The arguments are the real, user and system counts, in that order.
  const zc::process_times a(10, 20, 30), b(1, 2, 3);
  EXPECT_EQ(a + b, zc::process_times(11, 22, 33));
  EXPECT_EQ(a - b, zc::process_times(9, 18, 27));
  EXPECT_EQ(zc::process_times(), zc::process_times(0, 0, 0));
  EXPECT_LT(b, a);
  // The real counts are equal here, so the user counts have to decide the order.
  EXPECT_LT(zc::process_times(1, 5, 0), zc::process_times(1, 6, 0));
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "{10;20;30}");

  using tp = zc::process_cpu_clock::time_point;
  // The whole record serves as the count of a duration, so the time_point operators work on three
  // counts at once.
  const tp t1{zc::process_cpu_clock::duration(b)}, t2{zc::process_cpu_clock::duration(a)};
  EXPECT_EQ((t2 - t1).count(), zc::process_times(9, 18, 27));
  EXPECT_LT(t1, t2);
  EXPECT_EQ(tp().time_since_epoch().count(), zc::process_times());
  EXPECT_EQ(zc::process_cpu_clock::duration::zero().count(), zc::process_times());
  // The limits have to reach the inner fields as well, so max is checked in user and min in
  // system.
  EXPECT_EQ(zc::process_cpu_clock::duration::max().count().user, INT64_MAX);
  EXPECT_EQ(zc::process_cpu_clock::duration::min().count().system, INT64_MIN);
}

TEST(process_times, layout_is_three_counts_in_order) {
  static_assert(sizeof(zc::process_times) == 3 * sizeof(std::int64_t), "three 64-bit counts");
  // Moving, adding or resizing a field stops the build here, before code that depends on the
  // layout can go wrong.
  static_assert(offsetof(zc::process_times, real) == 0, "real first");
  static_assert(offsetof(zc::process_times, user) == 8, "user second");
  static_assert(offsetof(zc::process_times, system) == 16, "system third");
  static_assert(sizeof(zc::steady_clock::time_point) == 8, "one 64-bit count");
  SUCCEED();
}

}  // namespace
