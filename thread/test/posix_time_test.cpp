// ptime: conversions, special values and saturating arithmetic.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "zorvic/thread/posix_time.hpp"

namespace {

using namespace std::chrono_literals;
using zorvic::posix_time::ptime;
namespace pt = zorvic::posix_time;

TEST(ptime, converts_system_clock_points_to_microseconds_rounding_down) {
  using std::chrono::system_clock;
  const system_clock::time_point epoch{};
  EXPECT_EQ(ptime(epoch).microseconds_since_epoch(), 0);
  EXPECT_EQ(ptime(epoch + 1500ms).microseconds_since_epoch(), 1500000);
  // The cast to nanoseconds is needed because system_clock may tick more coarsely, and adding 1999
  // ns must not lose digits before ptime rounds them to 1 us.
  const auto fine = std::chrono::time_point_cast<std::chrono::nanoseconds>(epoch) + 1999ns;
  EXPECT_EQ(ptime(fine).microseconds_since_epoch(), 1);
  // 1 ns before the epoch is -0.001 us: truncation would give 0, the floor gives -1.
  const auto before = std::chrono::time_point_cast<std::chrono::nanoseconds>(epoch) - 1ns;
  EXPECT_EQ(ptime(before).microseconds_since_epoch(), -1);  // floor, not towards zero
}

TEST(ptime, special_values_are_distinct_and_default_is_not_a_date_time) {
  EXPECT_TRUE(ptime().is_not_a_date_time());
  EXPECT_TRUE(ptime(pt::pos_infin).is_pos_infinity());
  EXPECT_TRUE(ptime(pt::neg_infin).is_neg_infinity());
  EXPECT_TRUE(ptime(pt::not_a_date_time).is_special());
  EXPECT_NE(ptime(pt::pos_infin), ptime(pt::neg_infin));
  EXPECT_NE(ptime(pt::pos_infin), ptime());
  EXPECT_TRUE(ptime::now().is_finite());
}

TEST(ptime, arithmetic_keeps_special_values_and_saturates_finite_ones) {
  // The default value takes part as not_a_date_time. The comparisons below rely on it being equal
  // to itself, unlike a floating-point NaN.
  const ptime specials[] = {ptime(pt::pos_infin), ptime(pt::neg_infin), ptime()};
  for (const ptime& s : specials) {
    EXPECT_EQ(s + 1s, s);
    EXPECT_EQ(s - std::chrono::hours(1), s);
  }
  // The largest count is still a finite time. Adding a second would overflow 63 bits, so the sum
  // must saturate at a finite value and not turn into pos_infin; the subtraction from -max checks
  // the same at the lower end.
  const auto max = std::numeric_limits<std::int64_t>::max();
  const ptime far = ptime::from_microseconds_since_epoch(max);
  EXPECT_TRUE(far.is_finite());
  EXPECT_TRUE((far + 1s).is_finite());
  EXPECT_TRUE((ptime::from_microseconds_since_epoch(-max) - 1s).is_finite());
  EXPECT_EQ((ptime::from_microseconds_since_epoch(10) + 5us).microseconds_since_epoch(), 15);
  // The duration is converted to microseconds first: 10 - 1000 = -990, so a result before 1970 is
  // an ordinary finite time.
  EXPECT_EQ((ptime::from_microseconds_since_epoch(10) - 1ms).microseconds_since_epoch(), -990);
}

}  // namespace
