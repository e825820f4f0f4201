/*
 * Empty codes and conditions differ in category: system for error_code, generic for
 * error_condition. Comparing addresses requires the very same category object, not an equal name.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/system/error_code.hpp"

namespace {

TEST(system, classes_value_initialise_as_members) {
  value_init::each_form<zorvic::system::error_code>([](const auto& ec) {
    EXPECT_FALSE(ec);
    EXPECT_EQ(&ec.category(), &zorvic::system::system_category());
  });
  value_init::each_form<zorvic::system::error_condition>([](const auto& c) {
    EXPECT_EQ(c.value(), 0);
    EXPECT_EQ(&c.category(), &zorvic::system::generic_category());
  });
}

}  // namespace
