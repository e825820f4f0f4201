/*
 * Checks that thread classes made from empty braces represent nothing yet: no running thread, no
 * set time, no handle.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"
#include "zorvic/thread/posix_time.hpp"
#include "zorvic/thread/thread.hpp"

namespace {

TEST(thread, classes_value_initialise_as_members) {
  // No function was given, so the id must equal a default-made one.
  value_init::each_form<zorvic::thread>([](const auto& t) { EXPECT_EQ(t.get_id(), zorvic::thread::id()); });
  value_init::each_form<zorvic::thread::id>([](const auto& id) { EXPECT_EQ(id, zorvic::thread::id()); });
  value_init::each_form<zorvic::thread_attributes>([](const auto& a) { EXPECT_EQ(a.get_stack_size(), 0u); });
  value_init::each_form<zorvic::posix_time::ptime>(
      [](const auto& t) { EXPECT_TRUE(t.is_not_a_date_time()); });
  // Testing with operator! spares the class a conversion to bool.
  value_init::each_form<zorvic::detail::win32::handle_manager>([](const auto& h) { EXPECT_TRUE(!h); });
}

}  // namespace
