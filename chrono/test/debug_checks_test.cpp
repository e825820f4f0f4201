// The debug build's checks: a failing non-reporting now() aborts with its text; the reporting
// forms still report. Built from the library's sources with ZORVIC_DEBUG_BUILD.
#include <gtest/gtest.h>

#include <cerrno>

#include "fake_os.hpp"
#include "zorvic/chrono/chrono.hpp"

namespace {

namespace zc = zorvic::chrono;
using fake::current;

// In a build without the checks a failing now() returns a value, so the death tests below could
// not pass. This stops such a build at compile time.
static_assert(ZORVIC_DEBUG_BUILD, "built as the debug twin");

using clock_checks_DeathTest = fake::seam;

// GoogleTest runs suites whose name ends in DeathTest before the others, so that their child
// processes start before other tests have created threads.
TEST_F(clock_checks_DeathTest, each_failure_asserts_with_its_text) {
  struct {
    const char* name;
    void (*setup)();
    void (*read)();
    const char* text;
  } const cases[] = {
      {"system", [] { current.realtime_error = EOVERFLOW; }, [] { zc::system_clock::now(); },
       "Zorvic::Chrono - Internal Error"},
      {"steady frequency", [] { current.frequency = 0; }, [] { zc::steady_clock::now(); },
       "Zorvic::Chrono - get_nanosecs_per_tic Internal Error"},
      {"steady counter",
       [] {
         // With -1 every read of the counter fails. A small positive number could run out, since
         // the plain form tries the counter more than once.
         current.counter_failures = -1;
         current.counter_error = EIO;
       },
       [] { zc::steady_clock::now(); }, "Zorvic::Chrono - QueryPerformanceCounter Internal Error"},
      {"thread", [] { current.thread_error = EINVAL; }, [] { zc::thread_clock::now(); },
       "Zorvic::Chrono - Internal Error"},
      {"real", [] { current.real = -1; }, [] { zc::process_real_cpu_clock::now(); },
       "Zorvic::Chrono - Internal Error"},
      {"user", [] { current.process_error = EINVAL; }, [] { zc::process_user_cpu_clock::now(); },
       "Zorvic::Chrono - Internal Error"},
      {"system", [] { current.process_error = EINVAL; }, [] { zc::process_system_cpu_clock::now(); },
       "Zorvic::Chrono - Internal Error"},
      {"cpu", [] { current.process_error = EINVAL; }, [] { zc::process_cpu_clock::now(); },
       "Zorvic::Chrono - Internal Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh state. A frequency of 0 left from the second row would keep the
    // third from reaching the counter at all.
    current = fake::state{};
    c.setup();
    // The read runs in a child process, so its abort does not end the test program, and the text
    // is matched against what the child wrote to stderr.
    EXPECT_DEATH(c.read(), std::string("Assertion failed: ") + c.text);
  }
}

TEST_F(clock_checks_DeathTest, three_counter_failures_do_not_assert) {
  // The fourth try succeeds, so the check must wait until the tries are used up. The default
  // frequency of 1000000000 makes 77 counts equal 77 ns.
  current.counter_failures = 3;
  current.counter_error = EIO;
  current.counter_value = 77;
  EXPECT_EQ(zc::steady_clock::now().time_since_epoch().count(), 77);
}

TEST_F(clock_checks_DeathTest, reporting_forms_do_not_assert) {
  // These are failures that abort in the plain forms, set all at once because each clock below
  // looks at its own fields.
  current.realtime_error = EOVERFLOW;
  current.frequency = 0;
  current.thread_error = EINVAL;
  current.real = -1;
  current.real_errno = EINVAL;
  zorvic::system::error_code ec;
  EXPECT_EQ(zc::system_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec.value(), EOVERFLOW);
  EXPECT_EQ(zc::steady_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec.value(), fake::os::frequency_error);
  EXPECT_EQ(zc::thread_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec.value(), EINVAL);
  EXPECT_EQ(zc::process_real_cpu_clock::now(ec).time_since_epoch().count(), 0);
  EXPECT_EQ(ec.value(), EINVAL);
}

}  // namespace
