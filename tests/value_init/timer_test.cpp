#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/timer/timer.hpp"

namespace {

TEST(timer, classes_value_initialise_as_members) {
  value_init::each_form<zorvic::timer::cpu_times>([](const auto& t) { EXPECT_EQ(t.wall, 0); });
  value_init::each_form<zorvic::timer::cpu_timer>([](const auto& t) { EXPECT_FALSE(t.is_stopped()); });
  // Stopped at once: a stopped timer writes no report when it goes.
  value_init::each_form<zorvic::timer::auto_cpu_timer>([](auto& t) {
    EXPECT_FALSE(t.is_stopped());
    t.stop();
  });
}

}  // namespace
