/*
 * The exception must give the same fixed text in all three empty-brace forms.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/type_erasure/bad_any_cast.hpp"

namespace {

TEST(type_erasure, classes_value_initialise_as_members) {
  value_init::each_form<zorvic::type_erasure::bad_any_cast>(
      [](const auto& e) { EXPECT_STREQ(e.what(), "bad cast"); });
}

}  // namespace
