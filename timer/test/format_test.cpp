// The format language, the report and the auto timer, through the public interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "zorvic/timer/timer.hpp"

namespace {

using zorvic::timer::auto_cpu_timer;
using zorvic::timer::cpu_times;
using zorvic::timer::format;

// Spelled out here instead of read from the library, so a change to the library's default text
// fails these tests.
const std::string default_fmt = " %ws wall, %us user + %ss system = %ts CPU (%p%)\n";

cpu_times times(double wall, double user, double system) {
  return cpu_times{static_cast<std::int64_t>(wall * 1e9), static_cast<std::int64_t>(user * 1e9),
                   static_cast<std::int64_t>(system * 1e9)};
}

// 1.25 / 1.5 is 83.33 percent, shown with one decimal whatever the places. The '%' after %p stands
// before ')', which is no escape letter, so it is written as it is.
TEST(format, worked_example_with_three_places) {
  EXPECT_EQ(format(times(1.5, 1.0, 0.25), 3),
            " 1.500s wall, 1.000s user + 0.250s system = 1.250s CPU (83.3%)\n");
  EXPECT_EQ(format(times(1.5, 1.0, 0.25), 3, default_fmt), format(times(1.5, 1.0, 0.25), 3));
}

// Above 9 counts as 9 and below 0 as 6, out to the limits of short. With 0 places 1.5 is a tie,
// and rounding to even gives 2.
TEST(format, places_are_clamped) {
  const cpu_times t = times(1.5, 1.0, 0.25);
  struct {
    short places;
    const char* wall;
  } const cases[] = {
      {0, "2"},         {1, "1.5"},           {9, "1.500000000"},    {10, "1.500000000"}, {12, "1.500000000"},
      {-1, "1.500000"}, {-32768, "1.500000"}, {32767, "1.500000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.places);
    EXPECT_EQ(format(t, c.places, "%w"), c.wall);
  }
  EXPECT_EQ(format(t, 12), format(t, 9));
  EXPECT_EQ(format(t, -1), format(t, 6));
  EXPECT_EQ(format(t), format(t, 6));
}

// Both comparisons are strict, so 1000000 ns gives n/a and 1000001 ns a figure. Wall and total are
// tested separately: 0.5 ms of wall gives n/a even with 5 ms of CPU time.
TEST(format, percentage_needs_more_than_a_millisecond_of_each) {
  struct {
    cpu_times t;
    const char* text;
  } const cases[] = {
      {{1000000, 1000000, 1000000}, "n/a%"},  // wall exactly 0.001 s
      {{500000, 5000000, 0}, "n/a%"},         // wall below
      {{5000000, 600000, 400000}, "n/a%"},    // total exactly 0.001 s
      {{5000000, 0, 0}, "n/a%"},
      {{1000001, 1000001, 0}, "100.0%"},
      {{2000000, 1000001, 0}, "50.0%"},
      {{1000000000, 2000000000, 1000000000}, "300.0%"},  // several threads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format(c.t, 3, "%p%"), c.text);
  }
  // The precision of 1 applies to %p only.
  EXPECT_EQ(format(times(2, 1, 0), 4, "%p %w"), "50.0 2.0000");
}

// "%%" is not an escape. In "%x%%w" the first '%' is plain because of the x, the second because
// another '%' follows, and the third pairs with the w to print the wall time.
TEST(format, escapes_and_plain_characters) {
  const cpu_times t = times(2.0, 0.5, 0.125);
  struct {
    const char* fmt;
    const char* text;
  } const cases[] = {
      {"%x%%w", "%x%2.000"},
      {"100%", "100%"},
      {"%", "%"},
      {"%%", "%%"},
      {"", ""},
      {"%u|%s|%t", "0.500|0.125|0.625"},
      {"%W%w", "%W2.000"},
      {"a%\n%t", "a%\n0.625"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(format(t, 3, c.fmt), c.text);
  }
  // Totals are summed as integers before the division.
  EXPECT_EQ(format(cpu_times{0, 1, 2}, 9, "%t"), "0.000000003");
  // A failed sample reads -1 ns.
  EXPECT_EQ(format(cpu_times{1000000000, -1, -1}, 9, "%u %t %p"), "-0.000000001 -0.000000002 n/a");
}

// A sum outside the 64-bit range is formed in double precision, so max + 1 prints as 2^63 / 1e9
// and does not wrap to a negative figure. Sums that fit, such as max + min = -1, stay in integers;
// -1 ns keeps its sign when rounded to zero.
TEST(format, total_at_the_extremes_of_the_counts) {
  constexpr std::int64_t max = INT64_MAX, min = INT64_MIN;
  struct {
    cpu_times t;
    const char* text;
  } const cases[] = {
      {{0, max, 1}, "9223372036.855"},  // 2^63 ns: one past the 64-bit range
      {{0, 1, max}, "9223372036.855"},   {{0, max, max}, "18446744073.710"},
      {{0, min, -1}, "-9223372036.855"}, {{0, min, min}, "-18446744073.710"},
      {{0, max, min}, "-0.000"},  // -1 ns, in range
      {{0, max, 0}, "9223372036.855"},   {{0, max - 1, 1}, "9223372036.855"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format(c.t, 3, "%t"), c.text);
  }
  // The percentage of a huge total stays a positive figure.
  EXPECT_EQ(format(cpu_times{1000000000, max, 1}, 3, "%p"), "922337203685.5");
}

TEST(auto_cpu_timer, constructors_store_places_stream_and_format) {
  // Declared before the timers so that it outlives them; a running timer writes to its stream when
  // destroyed.
  std::ostringstream os;
  const std::string f = "[%w]";
  struct {
    const char* name;
    auto_cpu_timer t;
    // The value as passed: 12 and -3 come back unclamped, since the limit is applied when the
    // times are written.
    short places;
    std::ostream* stream;
    std::string fmt;
  } cases[] = {
      {"()", auto_cpu_timer(), 6, &std::cout, default_fmt},
      {"(places)", auto_cpu_timer(short(2)), 2, &std::cout, default_fmt},
      {"(places, format)", auto_cpu_timer(short(12), f), 12, &std::cout, f},
      {"(format)", auto_cpu_timer(f), 6, &std::cout, f},
      {"(os, places, format)", auto_cpu_timer(os, short(-3), f), -3, &os, f},
      {"(os, format)", auto_cpu_timer(os, f), 6, &os, f},
      {"(os, places)", auto_cpu_timer(os, short(1)), 1, &os, default_fmt},
  };
  // By reference: stopping a copy would leave the timer in the array running, and it would report
  // at the end of the test.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.places(), c.places);
    EXPECT_EQ(&c.t.ostream(), c.stream);
    EXPECT_EQ(c.t.format_string(), c.fmt);
    EXPECT_FALSE(c.t.is_stopped());
    c.t.stop();  // no reports from these
  }
  EXPECT_EQ(os.str(), "");
}

TEST(auto_cpu_timer, destructor_reports_once_unless_stopped) {
  std::ostringstream os;
  { auto_cpu_timer t(os, 3, "<%w>"); }
  const std::string text = os.str();
  // Two brackets and at least "0.000" between them.
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text.front(), '<');
  EXPECT_EQ(text.back(), '>');
  // A second report would bring another '<'.
  EXPECT_EQ(text.find('<', 1), std::string::npos);

  os.str("");
  {
    auto_cpu_timer t(os, 3, "<%w>");
    t.stop();
  }
  EXPECT_EQ(os.str(), "");
}

TEST(auto_cpu_timer, report_keeps_the_timer_running) {
  std::ostringstream os;
  auto_cpu_timer t(os, 0, "%w;");
  t.report();
  EXPECT_FALSE(t.is_stopped());
  t.report();
  t.stop();
  // Each report rounds a wall time below half a second to 0, and stop() itself adds no text.
  EXPECT_EQ(os.str(), "0;0;");
}

TEST(auto_cpu_timer, copies_carry_places_stream_and_format) {
  std::ostringstream a, b;
  auto_cpu_timer x(a, 2, "x");
  auto_cpu_timer y(x);
  EXPECT_EQ(&y.ostream(), &a);
  EXPECT_EQ(y.places(), 2);
  EXPECT_EQ(y.format_string(), "x");
  auto_cpu_timer z(b, 5, "z");
  // Stopped, and different from x in stream, places and format, so each check after the assignment
  // shows something taken from x, the running state included.
  z.stop();
  z = x;
  EXPECT_FALSE(z.is_stopped());
  EXPECT_EQ(&z.ostream(), &a);
  EXPECT_EQ(z.places(), 2);
  EXPECT_EQ(z.format_string(), "x");
  // All three now point at a and would report to it when destroyed.
  x.stop();
  y.stop();
  z.stop();
}

// A stream buffer that refuses every character.
struct refusing_buf : std::streambuf {
  // The buffer has no put area, so each character arrives here; the eof makes the stream set
  // badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(auto_cpu_timer, stream_state_is_restored_also_after_a_failure) {
  std::ostringstream os;
  // Flags and precision unlike the fixed notation and 4 places used by the report, so a setting
  // left behind would show.
  os.setf(std::ios_base::scientific, std::ios_base::floatfield);
  os.setf(std::ios_base::showpos);
  os.precision(2);
  const auto flags = os.flags();
  {
    auto_cpu_timer t(os, 4, "%w %p");
    t.report();
    EXPECT_EQ(os.flags(), flags);
    EXPECT_EQ(os.precision(), 2);
  }
  // Checked again because the destructor wrote a report of its own.
  EXPECT_EQ(os.flags(), flags);
  EXPECT_EQ(os.precision(), 2);

  refusing_buf buf;
  std::ostream bad(&buf);
  // Makes the failed write throw out of the report, so the state has to be restored during
  // unwinding.
  bad.exceptions(std::ios_base::badbit);
  bad.precision(3);
  {
    auto_cpu_timer t(bad, 5, "%w");
    EXPECT_THROW(t.report(), std::ios_base::failure);
    EXPECT_EQ(bad.precision(), 3);
    // The flags of this stream were not touched, so a fresh stream supplies the expected value.
    EXPECT_EQ(bad.flags(), std::ostream(nullptr).flags());
    // Clears the badbit left by report(), so that the destructor attempts a write of its own and
    // fails again.
    bad.clear();
  }  // the destructor's failure is dropped
  // Set anew after the clear(), which shows that the destructor did try to write.
  EXPECT_TRUE(bad.bad());
}

}  // namespace
