// White-box: every failure path of the clocks, with the operating-system calls swapped.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "detail/real_ticks.hpp"
#include "fake_os.hpp"
#include "zorvic/chrono/chrono.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace {

namespace zc = zorvic::chrono;
namespace os = zorvic::chrono::detail::os;
using fake::current;
using zorvic::system::error_code;
using zorvic::system::generic_category;
using zorvic::system::system_category;
using zorvic::system::system_error;

using clock_failures = fake::seam;

// Calls `f` with the sentinel and checks the thrown value, category and text.
template <class F>
void expect_thrown(F f, int value, const std::string& what) {
  // The handler takes a system_error by reference to const, so an exception of another type passes
  // through this function and is left to the test framework.
  try {
    f();
    // Reached only when `f` returns normally. ADD_FAILURE records the failure without throwing, so
    // the handler below does not see it.
    ADD_FAILURE() << "no exception";
  } catch (const system_error& e) {
    EXPECT_EQ(e.code().value(), value);
    // Categories are compared by address: an equal number in another category, such as the generic
    // one, would not pass.
    EXPECT_EQ(&e.code().category(), &system_category());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text after "name: " is printed on failure but not compared.
    EXPECT_EQ(std::string(e.what()).rfind(what + ": ", 0), 0u) << e.what();
  }
}

// Both forms of every clock, each reading as one number: the count, or for the combined clock 0
// when the record is all zeros; the non-reporting real-time clock adds back the 1000000 ns that
// its untested failed reading (-1 tick) gives.
struct clock_reader {
  // Used three ways: as the trace label, as the text an exception must begin with, and as the key
  // by which a test picks out single rows.
  const char* what;
  std::int64_t (*plain)();
  // Takes either a real error_code, to be filled in, or the throw_on_error sentinel, which turns
  // the same reading into the throwing form.
  std::int64_t (*reporting)(error_code&);
};
const clock_reader readers[] = {
    {"chrono::system_clock", [] { return zc::system_clock::now().time_since_epoch().count(); },
     [](error_code& e) { return zc::system_clock::now(e).time_since_epoch().count(); }},
    {"chrono::steady_clock", [] { return zc::steady_clock::now().time_since_epoch().count(); },
     [](error_code& e) { return zc::steady_clock::now(e).time_since_epoch().count(); }},
    {"chrono::thread_clock", [] { return zc::thread_clock::now().time_since_epoch().count(); },
     [](error_code& e) { return zc::thread_clock::now(e).time_since_epoch().count(); }},
    {"chrono::process_real_cpu_clock",
     []() -> std::int64_t { return zc::process_real_cpu_clock::now().time_since_epoch().count() + 1000000; },
     [](error_code& e) { return zc::process_real_cpu_clock::now(e).time_since_epoch().count(); }},
    {"chrono::process_user_cpu_clock",
     [] { return zc::process_user_cpu_clock::now().time_since_epoch().count(); },
     [](error_code& e) { return zc::process_user_cpu_clock::now(e).time_since_epoch().count(); }},
    {"chrono::process_system_cpu_clock",
     [] { return zc::process_system_cpu_clock::now().time_since_epoch().count(); },
     [](error_code& e) { return zc::process_system_cpu_clock::now(e).time_since_epoch().count(); }},
    {"chrono::process_cpu_clock",
     []() -> std::int64_t {
       // A record cannot be returned as one number, so it is reduced to a flag: 0 when it equals a
       // default process_times, 1 otherwise. A failed reading then gives 0 here as for the other
       // clocks.
       return zc::process_cpu_clock::now().time_since_epoch().count() == zc::process_times() ? 0 : 1;
     },
     [](error_code& e) -> std::int64_t {
       return zc::process_cpu_clock::now(e).time_since_epoch().count() == zc::process_times() ? 0 : 1;
     }},
};

TEST(time_type, is_64_bits_on_every_word_size) {
#if defined(ZORVIC_OS_WINDOWS)
  GTEST_SKIP() << "the Windows clocks read FILETIME values and use no time_t";
#else
  // The i386 build too: a 32-bit time_t ends on 2038-01-19.
  EXPECT_EQ(sizeof(std::time_t), 8u) << ZORVIC_ARCH_NAME;
#endif
}

// The fixture installs the fakes and resets their state before each test, with a frequency of
// 1000000000 and no errors, so a test sets only the fields it depends on.
TEST_F(clock_failures, system_clock_reads_the_calendar) {
  current.realtime = 20000000000000000;  // 2033-05-18, in 100-ns units
  EXPECT_EQ(zc::system_clock::now().time_since_epoch().count(), 20000000000000000);
  // Starts with an error in place, so the final comparison shows that a successful reading clears
  // it.
  error_code ec(5, generic_category());
  EXPECT_EQ(zc::system_clock::now(ec).time_since_epoch().count(), 20000000000000000);
  EXPECT_EQ(ec, error_code());
}

TEST_F(clock_failures, system_clock_past_the_time_type_reports_eoverflow) {
  // A nonzero value behind the error: a result of 0 shows that the failure path was taken and the
  // value was not used.
  current.realtime = 123;
  current.realtime_error = EOVERFLOW;  // what a 32-bit time interface answers after 2038-01-19
  EXPECT_EQ(zc::system_clock::now().time_since_epoch().count(), 0);
  error_code ec;
  EXPECT_EQ(zc::system_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec, error_code(EOVERFLOW, system_category()));
  expect_thrown([] { zc::system_clock::now(zorvic::throw_on_error()); }, EOVERFLOW, "chrono::system_clock");
}

// Every clock takes the failure path when its operating-system call answers EOVERFLOW.
TEST_F(clock_failures, every_clock_reports_eoverflow) {
  for (const clock_reader& c : readers) {
    SCOPED_TRACE(c.what);
    // Starts each clock from fresh state, so counts left by the previous row cannot affect this
    // one.
    current = fake::state{};
    // 77 is nonzero for the same purpose in every clock: a reading of 0 cannot come from a value
    // that slipped through.
    current.realtime = current.counter_value = current.user = current.system = 77;
    current.realtime_error = current.thread_error = current.process_error = EOVERFLOW;
    current.counter_error = EOVERFLOW;
    // -1 makes the fake fail without counting down. The non-reporting steady clock alone uses four
    // calls, and the two reporting calls after it must still fail.
    current.counter_failures = -1;
    current.real = -1;
    // The fake stores this in errno when its reading is -1, which is how a failing real clock
    // passes on its reason.
    current.real_errno = EOVERFLOW;
    // The non-reporting real-time clock converts the failed reading (-1 tick) untested.
    EXPECT_EQ(c.plain(), 0);
    error_code ec;
    EXPECT_EQ(c.reporting(ec), 0);
    EXPECT_EQ(ec, error_code(EOVERFLOW, system_category()));
    expect_thrown([&c] { c.reporting(zorvic::throw_on_error()); }, EOVERFLOW, c.what);
  }
}

TEST(real_ticks, fail_with_eoverflow_beyond_a_long) {
  namespace d = zorvic::chrono::detail;
  const bool long_is_32_bits = sizeof(long) == 4;  // i386, 64-bit Windows: 24.8 days of milliseconds
  // The cases sit on both sides of each edge: 999999 ns is still 0 ticks and 1000000 ns is 1,
  // while 2147483647 is the last count a 32-bit long holds.
  struct {
    std::int64_t ns;
    std::int64_t ticks;  // -1: fails with EOVERFLOW
  } const cases[] = {
      {0, 0},
      {999999, 0},
      {1000000, 1},
      {2147483647999999, 2147483647},
      {2147483648000000, long_is_32_bits ? -1 : 2147483648},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    // real_ticks writes errno only when it fails, so a value left by an earlier case would
    // otherwise be mistaken for its answer.
    errno = 0;
    EXPECT_EQ(static_cast<std::int64_t>(d::real_ticks(c.ns)), c.ticks);
    EXPECT_EQ(errno, c.ticks == -1 ? EOVERFLOW : 0);
  }
}

TEST_F(clock_failures, steady_counter_is_scaled_by_the_frequency) {
  current.counter_value = 7;
  current.frequency = 3;  // 333333333.33... ns per tick, truncated toward zero
  // 7 * 333333333.33... is 2333333333.33..., and the fraction is dropped. The negative count below
  // gives -2333333333, not the -2333333334 that rounding down would give.
  EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), 2333333333);
  current.counter_value = -7;
  EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), -2333333333);
  // A nanosecond counter stays exact beyond the 53 bits of a double.
  current.frequency = 1000000000;
  // 2^60 + 1 needs 61 bits, and a double would round it to 2^60. The expected value therefore
  // holds only if the count is passed through unscaled.
  current.counter_value = (std::int64_t{1} << 60) + 1;
  EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), (std::int64_t{1} << 60) + 1);
}

TEST_F(clock_failures, steady_without_frequency) {
  // Zero and negative frequencies take the same path: both give a scale of 0.0, which is tested
  // before the counter's own error code.
  for (std::int64_t f : {std::int64_t{0}, std::int64_t{-5}}) {
    SCOPED_TRACE(f);
    current.frequency = f;
    current.counter_value = 99;
    EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), 0);
    error_code ec;
    EXPECT_EQ(zc::steady_clock::now(ec).time_since_epoch().count(), 0);
    // The constant differs by platform (ENOTSUP or ERROR_NOT_SUPPORTED), so the test names it
    // instead of a number.
    EXPECT_EQ(ec.value(), os::frequency_error);
    EXPECT_EQ(&ec.category(), &system_category());
    expect_thrown([] { zc::steady_clock::now(zorvic::throw_on_error()); }, os::frequency_error,
                  "chrono::steady_clock");
    EXPECT_EQ(current.counter_calls, 0);  // gives up before reading the counter
  }
}

TEST_F(clock_failures, steady_non_reporting_form_tries_the_counter_four_times) {
  current.counter_error = EIO;
  current.counter_value = 1234;
  // The first call and two retries use up the three failures, and the fourth call succeeds with
  // 1234.
  current.counter_failures = 3;
  EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), 1234);
  EXPECT_EQ(current.counter_calls, 4);

  current.counter_calls = 0;
  // One more failure uses up all four tries. A fifth call would have read 1234, so the 0 marks the
  // limit.
  current.counter_failures = 4;
  EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), 0);
  EXPECT_EQ(current.counter_calls, 4);
}

TEST_F(clock_failures, steady_reporting_form_tries_the_counter_once) {
  current.counter_error = EIO;
  current.counter_value = 1234;
  current.counter_failures = 1;
  error_code ec;
  EXPECT_EQ(zc::steady_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(current.counter_calls, 1);
  EXPECT_EQ(ec, error_code(EIO, system_category()));
  // The call above used up the single failure, so it has to be set again for the throwing form.
  current.counter_failures = 1;
  expect_thrown([] { zc::steady_clock::now(zorvic::throw_on_error()); }, EIO, "chrono::steady_clock");
  // The throwing call used up the second failure. This reading succeeds and must also clear the
  // EIO still held in `ec`.
  EXPECT_EQ(zc::steady_clock::now(ec).time_since_epoch().count(), 1234);
  EXPECT_EQ(ec, error_code());
}

TEST_F(clock_failures, thread_and_process_clocks_report_the_os_error) {
  // The thread and process errors differ, so each check shows which operating-system call the code
  // came from.
  current.thread_error = EINVAL;
  current.process_error = EFAULT;
  error_code ec;
  EXPECT_EQ(zc::thread_clock::now().time_since_epoch().count(), 0);
  EXPECT_EQ(zc::thread_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec, error_code(EINVAL, system_category()));
  expect_thrown([] { zc::thread_clock::now(zorvic::throw_on_error()); }, EINVAL, "chrono::thread_clock");

  for (const clock_reader& c : readers) {
    // Building a std::string makes this a comparison of text; two `const char*` would be compared
    // by address.
    if (c.what != std::string("chrono::process_user_cpu_clock") &&
        c.what != std::string("chrono::process_system_cpu_clock"))
      continue;
    SCOPED_TRACE(c.what);
    // Removes the code left by the previous check, which for the second clock is the same EFAULT
    // that is expected again.
    ec.clear();
    EXPECT_EQ(c.plain(), 0);
    EXPECT_EQ(c.reporting(ec), 0);
    EXPECT_EQ(ec, error_code(EFAULT, system_category()));
    expect_thrown([&c] { c.reporting(zorvic::throw_on_error()); }, EFAULT, c.what);
  }

  // The real reading is valid here, yet the expected record is all zeros: a failed process reading
  // discards the real field too.
  current.real = 5;
  EXPECT_EQ(zc::process_cpu_clock::now().time_since_epoch().count(), zc::process_times());
  ec.clear();
  EXPECT_EQ(zc::process_cpu_clock::now(ec).time_since_epoch().count(), zc::process_times());
  EXPECT_EQ(ec, error_code(EFAULT, system_category()));
  expect_thrown([] { zc::process_cpu_clock::now(zorvic::throw_on_error()); }, EFAULT,
                "chrono::process_cpu_clock");
}

TEST_F(clock_failures, readings_are_converted_to_nanoseconds) {
  // User and system times are already nanoseconds; only the real reading is scaled, 42 ms becoming
  // 42000000 ns. The thread clock gives the sum, 1500 + 250 = 1750.
  current.user = 1500;
  current.system = 250;
  current.real = 42;  // milliseconds
  EXPECT_EQ(zc::thread_clock::now().time_since_epoch().count(), 1750);
  EXPECT_EQ(zc::process_user_cpu_clock::now().time_since_epoch().count(), 1500);
  EXPECT_EQ(zc::process_system_cpu_clock::now().time_since_epoch().count(), 250);
  EXPECT_EQ(zc::process_real_cpu_clock::now().time_since_epoch().count(), 42000000);
  EXPECT_EQ(zc::process_cpu_clock::now().time_since_epoch().count(), zc::process_times(42000000, 1500, 250));
  error_code ec(3, generic_category());
  EXPECT_EQ(zc::process_cpu_clock::now(ec).time_since_epoch().count(),
            zc::process_times(42000000, 1500, 250));
  EXPECT_EQ(ec, error_code());
}

TEST_F(clock_failures, real_clock_failure) {
  current.real = -1;
  current.real_errno = EOVERFLOW;
  // The non-reporting form does not test the reading: -1 tick is -1000000 ns.
  EXPECT_EQ(zc::process_real_cpu_clock::now().time_since_epoch().count(), -1000000);
  error_code ec;
  EXPECT_EQ(zc::process_real_cpu_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec, error_code(EOVERFLOW, system_category()));
  expect_thrown([] { zc::process_real_cpu_clock::now(zorvic::throw_on_error()); }, EOVERFLOW,
                "chrono::process_real_cpu_clock");
  // The combined clock takes the real field without a test, in both forms.
  current.user = 7;
  // The real field is -1 tick, or -1000000 ns, beside a valid user time of 7. `ec` still holds
  // EOVERFLOW from the real clock, so the last check shows that the combined clock cleared it.
  EXPECT_EQ(zc::process_cpu_clock::now().time_since_epoch().count(), zc::process_times(-1000000, 7, 0));
  EXPECT_EQ(zc::process_cpu_clock::now(ec).time_since_epoch().count(), zc::process_times(-1000000, 7, 0));
  EXPECT_FALSE(ec);
}

}  // namespace
