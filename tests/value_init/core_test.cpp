/*
 * A function member made from empty braces must have no target, and the exception must carry its
 * fixed text.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/function.hpp"

namespace {

TEST(core, classes_value_initialise_as_members) {
  value_init::each_form<zorvic::function<int(int)>>([](const auto& f) { EXPECT_TRUE(f.empty()); });
  value_init::each_form<zorvic::bad_function_call>(
      [](const auto& e) { EXPECT_STREQ(e.what(), "call to empty zorvic::function"); });
}

}  // namespace
