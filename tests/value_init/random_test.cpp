/*
 * Makes three devices without naming a provider; each must report an entropy of 10.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/random/random_device.hpp"

namespace {

TEST(random, classes_value_initialise_as_members) {
  value_init::each_form<zorvic::random::random_device>([](auto& rd) { EXPECT_EQ(rd.entropy(), 10.0); });
}

}  // namespace
