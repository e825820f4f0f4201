// White-box: the timer's state machine with canned process times.
#include <gtest/gtest.h>

#include <thread>

#include "detail/os.hpp"
#include "detail/show_time.hpp"
#include "zorvic/timer/timer.hpp"

namespace {

namespace os = zorvic::timer::detail::os;
using zorvic::timer::cpu_timer;
using zorvic::timer::cpu_times;

// Each query returns the next user time, advancing by `step`; system is user / 10.
struct canned {
  std::int64_t user = 0;
  // Zero by default, so repeated queries return the same time until a test assigns user itself.
  std::int64_t step = 0;
  int calls = 0;
  bool fail = false;
};
canned fake;

// A failing query is counted but writes neither output and leaves the user time where it is.
bool fake_times(std::int64_t* user, std::int64_t* system) noexcept {
  ++fake.calls;
  if (fake.fail) return false;
  *user = fake.user;
  *system = fake.user / 10;
  // Advanced after the outputs are written: with user 100 and step 50 the samples are 100, 150,
  // 200.
  fake.user += fake.step;
  return true;
}

// Points os::current at the fake for the length of one test and then puts the saved table back.
// The fake is a global, so SetUp resets it; otherwise counts or a failure would carry over.
class timer_states : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = os::current;
    fake = canned{};
    os::current.process_times = &fake_times;
  }
  void TearDown() override { os::current = saved_; }

 private:
  os::calls saved_{};
};

TEST_F(timer_states, sample_reads_steady_wall_and_process_times) {
  fake.user = 5000;
  cpu_times t{};
  zorvic::timer::detail::get_cpu_times(t);
  EXPECT_EQ(t.user, 5000);
  EXPECT_EQ(t.system, 500);
  EXPECT_GT(t.wall, 0);
  // The failure has to overwrite 5000 and 500 with -1, while the wall clock is still read.
  fake.fail = true;
  const std::int64_t wall = t.wall;
  zorvic::timer::detail::get_cpu_times(t);
  EXPECT_EQ(t.user, -1);
  EXPECT_EQ(t.system, -1);
  EXPECT_GE(t.wall, wall);
}

TEST_F(timer_states, stop_keeps_the_first_elapsed_times) {
  fake.user = 100;
  fake.step = 50;
  cpu_timer t;  // start sample 100
  EXPECT_FALSE(t.is_stopped());
  t.stop();  // sample 150
  EXPECT_TRUE(t.is_stopped());
  const cpu_times first = t.elapsed();
  EXPECT_EQ(first.user, 50);
  // The system samples are a tenth of the user ones: 15 - 10.
  EXPECT_EQ(first.system, 5);
  EXPECT_GE(first.wall, 0);
  const int calls = fake.calls;
  t.stop();
  EXPECT_EQ(fake.calls, calls);  // stopped: nothing sampled
  EXPECT_EQ(t.elapsed().user, 50);
  EXPECT_EQ(t.elapsed().wall, first.wall);
}

TEST_F(timer_states, resume_adds_the_time_before_the_stop) {
  fake.user = 100;
  cpu_timer t;  // 100
  fake.user = 150;
  t.stop();  // elapsed 50
  fake.user = 1000;
  t.resume();  // new sample 1000, less 50
  EXPECT_FALSE(t.is_stopped());
  fake.user = 1010;
  // The start is now 1000 - 50 = 950, so 1010 gives 60 and 1030 gives 80; the pause is left out.
  EXPECT_EQ(t.elapsed().user, 60);
  fake.user = 1030;
  t.stop();
  EXPECT_EQ(t.elapsed().user, 80);
  EXPECT_EQ(t.elapsed().system, 103 - (100 - 5));  // kept 15 - 10, resumed at 100
}

TEST_F(timer_states, resume_while_running_changes_nothing) {
  fake.user = 100;
  cpu_timer t;
  const int calls = fake.calls;
  t.resume();
  EXPECT_EQ(fake.calls, calls);
  fake.user = 130;
  EXPECT_EQ(t.elapsed().user, 30);
}

TEST_F(timer_states, start_forgets_earlier_times) {
  fake.user = 100;
  cpu_timer t;
  fake.user = 200;
  t.stop();
  fake.user = 500;
  t.start();
  EXPECT_FALSE(t.is_stopped());
  fake.user = 510;
  // 510 - 500; with the first start kept it would be 410.
  EXPECT_EQ(t.elapsed().user, 10);
}

TEST_F(timer_states, failed_samples_are_used_as_they_are) {
  fake.fail = true;
  cpu_timer t;  // start sample -1, -1
  fake.fail = false;
  fake.user = 40;
  const cpu_times e = t.elapsed();
  // 40 - (-1), and 4 - (-1) for system: the -1 enters the subtraction like any other count.
  EXPECT_EQ(e.user, 41);
  EXPECT_EQ(e.system, 5);
  fake.fail = true;
  t.stop();
  // The stop sample failed too: -1 - (-1).
  EXPECT_EQ(t.elapsed().user, 0);
}

TEST_F(timer_states, wall_time_follows_the_steady_clock) {
  cpu_timer t;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const cpu_times e = t.elapsed();
  // In nanoseconds: one millisecond of slack below the sleep, and a wide upper bound for a loaded
  // machine.
  EXPECT_GE(e.wall, 19000000);
  EXPECT_LT(e.wall, 5000000000);
  fake.user = 0;
  t.stop();
  EXPECT_EQ(t.format(3, "%x"), "%x");
  // Compared after stop(), since a running timer could give the two calls different wall times.
  EXPECT_EQ(t.format(3), zorvic::timer::format(t.elapsed(), 3));
}

TEST_F(timer_states, copies_share_the_state) {
  fake.user = 100;
  cpu_timer a;
  fake.user = 150;
  a.stop();
  cpu_timer b(a);
  EXPECT_TRUE(b.is_stopped());
  EXPECT_EQ(b.elapsed().user, 50);
  fake.user = 0;
  cpu_timer c;
  c = a;
  EXPECT_TRUE(c.is_stopped());
  EXPECT_EQ(c.elapsed().user, 50);
}

}  // namespace
