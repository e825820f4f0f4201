/*
 * Makes the stack and context classes from empty braces and checks the state of the first two.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/coroutine/detail/coroutine_context.hpp"
#include "zorvic/coroutine/guarded_stack.hpp"
#include "zorvic/coroutine/stack_context.hpp"

namespace {

namespace zco = zorvic::coroutines;

TEST(coroutine, classes_value_initialise_as_members) {
  // The expected size goes through usable_size, because a stack's size() need not equal the
  // default size requested.
  value_init::each_form<zco::guarded_stack>([](const auto& s) {
    EXPECT_EQ(s.size(), zco::guarded_stack::usable_size(zco::stack_traits::default_size()));
  });
  value_init::each_form<zco::stack_context>([](const auto& s) { EXPECT_EQ(s.sp, nullptr); });
  value_init::each_form<zco::detail::coroutine_context>([](const auto&) {});
}

}  // namespace
