// The no-op backend: every operation is empty or 0, whatever it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/stacktrace.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

namespace st = zorvic::stacktrace;
using st::frame;

const void* at(std::uintptr_t a) { return reinterpret_cast<const void*>(a); }

TEST(noop, collect_stores_nothing) {
  // A non-null value no slot would hold by default, so a store of null into the buffer shows up as
  // well as a store of an address.
  const void* const marker = at(0x5a5a);
  struct {
    std::size_t max, skip;
  } const cases[] = {{0, 0}, {1, 0}, {8, 0}, {8, 3}, {8, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " skip " << c.skip);
    // Eight slots match the largest max, so a store within max stays in bounds and is caught by
    // the loop below.
    std::vector<const void*> out(8, marker);
    EXPECT_EQ(st::detail::this_thread_frames::collect(out.data(), c.max, c.skip), 0u);
    for (const void* p : out) EXPECT_EQ(p, marker);
  }
  EXPECT_EQ(st::detail::this_thread_frames::collect(nullptr, 0, 0), 0u);
  const frame untouched(marker, frame::address_kind::interrupted);
  std::vector<frame> frames(8, untouched);
  EXPECT_EQ(st::detail::this_thread_frames::collect_frames(frames.data(), frames.size(), 0), 0u);
  for (const frame& f : frames) EXPECT_EQ(f, untouched);
}

TEST(noop, every_lookup_and_text_is_empty) {
  // The address of a real function: its empty results can't be put down to an address that belongs
  // to no code.
  const frame some_code(reinterpret_cast<const void*>(&st::detail::this_thread_frames::collect));
  for (const frame& f : {frame(), frame(at(0xABCD)), some_code, frame(at(UINTPTR_MAX))}) {
    SCOPED_TRACE(f.address());
    EXPECT_EQ(f.name(), "");
    EXPECT_EQ(f.source_file(), "");
    EXPECT_EQ(f.source_line(), 0u);
    EXPECT_TRUE(f.inlined_calls().empty());
    EXPECT_EQ(st::to_string(f), "");
  }
  // Twelve frames take the indices past 9, so one- and two-digit positions are both covered.
  const std::vector<frame> frames(12, some_code);
  EXPECT_EQ(st::detail::to_string(frames.data(), frames.size()), "");
  for (const st::trace_layout layout : {st::trace_layout::frames, st::trace_layout::inlined_calls}) {
    EXPECT_EQ(st::detail::to_string(frames.data(), frames.size(), layout), "");
  }
  EXPECT_EQ(st::detail::to_string(nullptr, 0), "");
  const void* addresses[] = {at(1), at(2)};
  // The casts pick the overload, since a bare nullptr converts equally well to void* and to const
  // char*.
  EXPECT_EQ(st::detail::dump(static_cast<void*>(nullptr), addresses, 2), 0u);
  EXPECT_EQ(st::detail::dump("trace.txt", addresses, 2), 0u);
  EXPECT_EQ(st::detail::dump(static_cast<const char*>(nullptr), nullptr, 0), 0u);
}

TEST(noop, front_end_is_empty) {
  const st::symbol_cache cache;  // changes nothing here
  const st::stacktrace trace;
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(trace.begin(), trace.end());
  std::ostringstream out;
  // Trace and frame share one stream, so a single character from either, even a separator or
  // newline, fails the check.
  out << trace << frame(at(0x1000));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(trace.to_string(st::trace_layout::inlined_calls), "");
}

}  // namespace
