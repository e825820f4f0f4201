// The debug-engine backend through its DLL on Windows: frames captured from the caller, and the
// texts as the engine gives them. Wine's engine attaches but looks nothing up, so there every
// frame falls back to its address; the tests that need real names skip there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "wine.hpp"
#include "zorvic/config.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"

namespace st = zorvic::stacktrace;

namespace {

constexpr const char* no_lookups_under_wine =
    "Wine's debug engine does not implement GetNameByOffset and GetLineByOffset (E_NOTIMPL)";

ZORVIC_NOINLINE st::stacktrace capture_here() { return st::stacktrace(); }

// The text of an address as a trace shows it when nothing is known: "0x" and the word's digits,
// upper case (8 on 32-bit Windows, 16 on 64-bit).
constexpr int address_digits = 2 * sizeof(void*);
std::string hex(const void* address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", address_digits,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return text;
}

TEST(win32_trace, frame_zero_returns_into_the_caller_of_the_capture) {
  const st::stacktrace trace = capture_here();
  ASSERT_GE(trace.size(), 2u);
  const auto a = reinterpret_cast<std::uintptr_t>(trace[0].address());
  const auto f = reinterpret_cast<std::uintptr_t>(&capture_here);
  EXPECT_TRUE(a > f && a < f + 256) << std::hex << a << " " << f;
  EXPECT_EQ(trace[0].kind(), st::frame::address_kind::return_address);
}

// A chain of calls that keep their frame pointers (as this whole file does), so that the capture
// sees each of them.
ZORVIC_NOINLINE void captures_in_chain(int depth, st::stacktrace* all, st::stacktrace* some) {
  if (depth > 0) {
    captures_in_chain(depth - 1, all, some);
    asm volatile("");  // no tail call
    return;
  }
  *all = st::stacktrace(0, 64);
  *some = st::stacktrace(1, 3);
}

TEST(win32_trace, skip_and_max_select_the_frames_asked_for) {
  st::stacktrace all;
  st::stacktrace some;
  captures_in_chain(4, &all, &some);
  ASSERT_GE(all.size(), 5u);
  ASSERT_EQ(some.size(), 3u);
  // Both captures are made in one function at two call sites: beyond frame 0 they agree.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(some[i].address(), all[i + 1].address()) << i;
}

TEST(win32_trace, without_lookups_every_frame_falls_back_to_its_address) {
  if (!zorvic_test::running_under_wine()) GTEST_SKIP() << "the engine resolves names here";
  const st::stacktrace trace = capture_here();
  ASSERT_GE(trace.size(), 2u);
  const st::frame& f = trace[0];
  EXPECT_EQ(f.name(), "");
  EXPECT_EQ(f.source_file(), "");
  EXPECT_EQ(f.source_line(), 0u);
  // The description is the address as captured (the lookups were one byte back, in the call).
  EXPECT_EQ(st::to_string(f), hex(f.address()));
  const std::string text = trace.to_string();
  EXPECT_EQ(text.compare(0, 4 + 2 + address_digits + 1, " 0# " + hex(f.address()) + "\n"), 0) << text;
}

TEST(win32_trace, a_known_function_is_named_with_its_file_and_line) {
  if (zorvic_test::running_under_wine()) GTEST_SKIP() << no_lookups_under_wine;
  const st::frame f(reinterpret_cast<const void*>(&capture_here));
  EXPECT_NE(f.name().find("capture_here"), std::string::npos) << f.name();
  EXPECT_NE(f.source_file().find("trace_test.cpp"), std::string::npos) << f.source_file();
  EXPECT_NE(f.source_line(), 0u);
}

}  // namespace
