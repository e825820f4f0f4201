// The monotonic-now and absolute-time algorithms of the waiting loops, against an injected
// counter and system time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "seam.hpp"
#include "wrappers/platform_time.hpp"

namespace {

using zorvic::detail::absolute_ns;
using zorvic::detail::monotonic_now_ns;
using zorvic::detail::remaining_ns;
using zorvic::detail::system_now_ns;
using zorvic::posix_time::ptime;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
// 1970-01-01 in 100 ns units since 1601-01-01.
constexpr std::uint64_t unix_epoch_file_time = 116444736000000000u;

// The replacement lambdas capture nothing and read these variables instead. The fixture's
// constructor resets them, so no test depends on what an earlier one left behind.
std::int64_t fake_frequency;
bool frequency_ok;
int counter_failures;  // this many calls fail before one succeeds
int counter_calls;
std::int64_t fake_counter;
std::uint64_t fake_file_time;

// Starts each test with a counter of 1 GHz, where one tick is 1 ns, and a system time of exactly
// 1970, where system_now_ns() is 0. A test then changes only the values it is about.
class fake_clocks : public ::testing::Test {
 protected:
  fake_clocks() {
    fake_frequency = 1000000000;
    frequency_ok = true;
    counter_failures = 0;
    counter_calls = 0;
    fake_counter = 0;
    fake_file_time = unix_epoch_file_time;
    auto& calls = seam::os::current_handle_calls;
    calls.query_frequency = [](std::int64_t* f) noexcept {
      *f = fake_frequency;
      return frequency_ok;
    };
    calls.query_counter = [](std::int64_t* c) noexcept {
      // Failed calls are counted too, so counter_calls is the number of attempts made.
      ++counter_calls;
      if (counter_calls <= counter_failures) return false;
      *c = fake_counter;
      return true;
    };
    calls.system_time_as_file_time = []() noexcept { return fake_file_time; };
  }
  // Saved before the constructor's body replaces the calls, and written back when the fixture is
  // destroyed.
  seam::restore_calls restore_;
};

TEST_F(fake_clocks, monotonic_now_scales_the_counter_to_nanoseconds_truncating) {
  struct row {
    std::int64_t frequency, counter, expected;
  };
  // Whole seconds and the rest are scaled apart: 10 ticks at 3 Hz are 3 s and 1 tick, so
  // 3000000000 + 333333333. In the last row, counter * 10^9 would overflow 63 bits, but 9223372036
  // s and 854 ticks at 1000 Hz do not.
  const row rows[] = {
      {1000000000, 123456789012345, 123456789012345},
      {3, 10, 3333333333},
      {10000000, 1, 100},
      {3579545, 3579545, 1000000000},              // a second of the ACPI timer
      {3579545, 1, 279},                           // 279.36... ns
      {2400000000, 2400000001, 1000000000},        // a 2.4 GHz counter: 1 s + 0.41 ns
      {1000, 9223372036854, 9223372036854000000},  // 292 years: near the end of 63 bits
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.counter << " ticks at " << r.frequency << " Hz");
    fake_frequency = r.frequency;
    fake_counter = r.counter;
    EXPECT_EQ(monotonic_now_ns(), r.expected);
  }
}

TEST_F(fake_clocks, monotonic_now_is_zero_without_a_positive_frequency) {
  frequency_ok = false;
  // A counter other than 0 makes sure that the 0 comes from the frequency check.
  fake_counter = 5;
  EXPECT_EQ(monotonic_now_ns(), 0);
  frequency_ok = true;
  for (std::int64_t f : {std::int64_t{0}, std::int64_t{-1000}}) {
    fake_frequency = f;
    EXPECT_EQ(monotonic_now_ns(), 0);
  }
  // The function must return before it reads the counter at all.
  EXPECT_EQ(counter_calls, 0);
}

// With 3 failures the fourth read succeeds and gives 77 ticks, which are 77 ns at 1 GHz. With 4
// failures the result is 0, and the call count shows that no fifth read is made.
TEST_F(fake_clocks, monotonic_now_tries_the_counter_four_times) {
  fake_counter = 77;
  counter_failures = 3;
  EXPECT_EQ(monotonic_now_ns(), 77);
  EXPECT_EQ(counter_calls, 4);
  counter_calls = 0;
  counter_failures = 4;
  EXPECT_EQ(monotonic_now_ns(), 0);
  EXPECT_EQ(counter_calls, 4);
}

TEST_F(fake_clocks, system_time_counts_from_1970_through_the_1601_epoch_modulo_2_64) {
  struct row {
    std::uint64_t file_time;
    std::int64_t expected;
  };
  // One unit before 1970 makes the unsigned difference wrap to 2^64 - 100, which reads as -100
  // once converted to signed.
  const row rows[] = {
      {unix_epoch_file_time, 0},
      {unix_epoch_file_time + 1, 100},
      {unix_epoch_file_time - 1, -100},
      // 2026-12-20 00:00:00 UTC: the product file time * 100 is past 2^63 (and wraps in 2^64).
      {unix_epoch_file_time + 17981856000000000u, 1798185600000000000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file_time);
    fake_file_time = r.file_time;
    EXPECT_EQ(system_now_ns(), r.expected);
  }
  // 1601 itself is 1.16e19 ns before 1970, beyond 63 bits: the result is that difference modulo
  // 2^64, read as signed.
  fake_file_time = 0;
  // The wrapped value is 6802270473709551616, below 2^63, so this date long before 1970 comes out
  // as a positive number.
  EXPECT_EQ(static_cast<std::uint64_t>(system_now_ns()), 0u - 11644473600000000000u);
}

// Uses no fixture, so the real clock is read between two readings of the standard one.
TEST(platform_time, the_real_system_time_matches_the_standard_clock) {
  const auto ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // File time counts in units of 100 ns, so a standard reading of 1234 ns may be followed by ours
  // at 1200. Rounding the first reading down allows for that.
  const std::int64_t before = ns() / 100 * 100;
  const std::int64_t ours = system_now_ns();
  const std::int64_t after = ns();
  EXPECT_LE(before, ours);
  EXPECT_LE(ours, after);
}

TEST_F(fake_clocks, absolute_times_are_seconds_and_microseconds_in_nanoseconds) {
  struct row {
    ptime t;
    std::int64_t expected;
  };
  // 9223372036854775 us is the last value that fits: its result is 807 below int64_max, and one
  // more microsecond would pass it. Halves of the 64-bit range are far outside, so they saturate
  // one step inside the values kept for the infinities.
  const row rows[] = {
      {ptime::from_microseconds_since_epoch(0), 0},
      {ptime::from_microseconds_since_epoch(1), 1000},
      {ptime::from_microseconds_since_epoch(1500000), 1500000000},
      {ptime::from_microseconds_since_epoch(-1500000), -1500000000},
      {ptime::from_microseconds_since_epoch(9223372036854775), 9223372036854775000},
      {ptime::from_microseconds_since_epoch(int64_max / 2), int64_max - 1},  // past 2262: saturated
      {ptime::from_microseconds_since_epoch(int64_min / 2), int64_min + 1},
      {ptime(zorvic::posix_time::pos_infin), int64_max},
      {ptime(zorvic::posix_time::neg_infin), int64_min},
      {ptime(zorvic::posix_time::not_a_date_time), int64_min},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(absolute_ns(r.t), r.expected);
  }
}

// With the clock at 1 s, a target of 3 s leaves 2 s and a target of 0 is already 1 s past, which
// gives a negative result rather than 0. A default ptime is not_a_date_time and yields int64_min
// like neg_infin.
TEST_F(fake_clocks, remaining_time_is_target_minus_system_time_special_values_ignore_the_clock) {
  fake_file_time = unix_epoch_file_time + 10000000;  // 1970-01-01 00:00:01
  EXPECT_EQ(remaining_ns(ptime::from_microseconds_since_epoch(3000000)), 2000000000);
  EXPECT_EQ(remaining_ns(ptime::from_microseconds_since_epoch(0)), -1000000000);
  EXPECT_EQ(remaining_ns(ptime(zorvic::posix_time::pos_infin)), int64_max);
  EXPECT_EQ(remaining_ns(ptime(zorvic::posix_time::neg_infin)), int64_min);
  EXPECT_EQ(remaining_ns(ptime()), int64_min);
}

}  // namespace
