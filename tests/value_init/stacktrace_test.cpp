#include <gtest/gtest.h>

#include <string>

#include "value_init.hpp"
#include "zorvic/config.hpp"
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

// The default constructor captures as stacktrace(0) does: frame 0 is the caller, looked up at the
// line of the construction (not at a line of the header). Lines need the symbol engine's DWARF
// reader: Linux, with this file built with debug information.
#if defined(ZORVIC_OS_LINUX)
TEST(stacktrace, default_construction_starts_at_the_line_of_the_caller) {
  const unsigned line = __LINE__ + 1;
  const zst::stacktrace trace;
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0].source_line(), line);
  EXPECT_NE(trace[0].source_file().find("stacktrace_test.cpp"), std::string::npos) << trace[0].source_file();
}
#endif

}  // namespace
