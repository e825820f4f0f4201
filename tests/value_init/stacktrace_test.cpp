#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

namespace zst = zorvic::stacktrace;

TEST(stacktrace, classes_value_initialise_as_members) {
  value_init::each_form<zst::stacktrace>([](const auto&) {});
  value_init::each_form<zst::frame>([](const auto& f) { EXPECT_TRUE(f.empty()); });
  value_init::each_form<zst::symbol_cache>([](const auto&) {});
}

}  // namespace
