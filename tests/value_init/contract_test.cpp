#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/contract.hpp"

namespace {

namespace zct = zorvic::contract;

TEST(contract, classes_value_initialise_as_members) {
  value_init::each_form<zct::assertion_failure>([](const auto& e) { EXPECT_EQ(e.line(), 0u); });
  value_init::each_form<zct::old_ptr<int>>([](const auto& p) { EXPECT_FALSE(p); });
  // No state is inspected here; compiling the three forms is the test.
  value_init::each_form<zct::old_pointer>([](const auto&) {});
  value_init::each_form<zct::old_value>([](const auto&) {});
}

}  // namespace
