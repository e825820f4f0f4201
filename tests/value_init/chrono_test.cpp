/*
 * Builds the chrono values and clocks as aggregate members initialised from empty braces, in three
 * forms each, and reads zero from those that hold a count.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/chrono/chrono.hpp"

namespace {

namespace zc = zorvic::chrono;

TEST(chrono, classes_value_initialise_as_members) {
  value_init::each_form<zc::nanoseconds>([](const auto& d) { EXPECT_EQ(d.count(), 0); });
  value_init::each_form<zc::steady_clock::time_point>(
      [](const auto& t) { EXPECT_EQ(t.time_since_epoch().count(), 0); });
  value_init::each_form<zc::process_times>([](const auto& t) { EXPECT_EQ(t.real, 0); });
  // From here the checks are empty: instantiating the forms is the test, so an explicit default
  // constructor shows when compiling, not as a failed expectation.
  value_init::each_form<zc::system_clock>([](const auto&) {});
  value_init::each_form<zc::steady_clock>([](const auto&) {});
  value_init::each_form<zc::thread_clock>([](const auto&) {});
  value_init::each_form<zc::process_real_cpu_clock>([](const auto&) {});
  value_init::each_form<zc::process_user_cpu_clock>([](const auto&) {});
  value_init::each_form<zc::process_system_cpu_clock>([](const auto&) {});
  value_init::each_form<zc::process_cpu_clock>([](const auto&) {});
}

}  // namespace
