// White-box: the stack walk is replaced to see how collect finds frame 0 and when it stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "detail/os.hpp"
#include "zorvic/config.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace {

namespace os = zorvic::stacktrace::detail::os;
using zorvic::stacktrace::detail::this_thread_frames;

const void* at(std::uintptr_t a) { return reinterpret_cast<const void*>(a); }

// The real walk, as seen from inside the replaced one.
os::calls real{};
std::vector<const void*> scripted;  // what the replaced walk reports, in order
const void* stopped_at = nullptr;   // the address for which the visitor ended the walk

bool record(void* state, const void* address, bool) noexcept {
  static_cast<std::vector<const void*>*>(state)->push_back(address);
  return true;
}

// Reports `scripted`, then the real frames (from this function's caller on), then 0x9000...
// 0x9003, of which 0x9002 as interrupted by a signal (so 0x9001 is the signal trampoline's).
const void* const interrupted_in_tail = at(0x9002);
void scripted_walk(os::frame_visitor visit, void* state) noexcept {
  std::vector<const void*> frames = scripted;
  std::vector<const void*> real_frames;
  real.walk_stack(&record, &real_frames);
  frames.insert(frames.end(), real_frames.begin(), real_frames.end());
  for (std::uintptr_t i = 0; i < 4; ++i) frames.push_back(at(0x9000 + i));
  for (const void* f : frames) {
    if (!visit(state, f, f == interrupted_in_tail)) {
      stopped_at = f;
      return;
    }
  }
}

// Reports only addresses that are nobody's return address.
void foreign_walk(os::frame_visitor visit, void* state) noexcept {
  for (std::uintptr_t i = 1; i <= 8; ++i) {
    if (!visit(state, at(0x100 * i), false)) return;
  }
}

class collect : public ::testing::Test {
 protected:
  void SetUp() override {
    real = os::current;
    stopped_at = nullptr;
  }
  void TearDown() override { os::current = real; }
};

ZORVIC_NOINLINE std::size_t collect_here(const void** out, std::size_t max, std::size_t skip) {
  const std::size_t n = this_thread_frames::collect(out, max, skip);
  return n;
}

TEST_F(collect, frame_zero_is_the_caller_whatever_the_walk_reports_before_it) {
  scripted = {at(0x10), at(0x20)};
  os::current.walk_stack = &scripted_walk;
  const void* out[8] = {};
  const std::size_t n = collect_here(out, 8, 0);
  ASSERT_GE(n, 2u);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NE(out[i], at(0x10));
    EXPECT_NE(out[i], at(0x20));
  }
  // The same frames as the real walk gives: beyond frame 0 (collect_here) and frame 1 (this test
  // body, another call site) they are the very same addresses.
  os::current = real;
  const void* again[8] = {};
  ASSERT_EQ(collect_here(again, 8, 0), n);
  for (std::size_t i = 2; i < n; ++i) EXPECT_EQ(again[i], out[i]) << i;
}

ZORVIC_NOINLINE std::size_t collect_frames_here(zorvic::stacktrace::frame* out, std::size_t max,
                                                std::size_t skip) {
  const std::size_t n = this_thread_frames::collect_frames(out, max, skip);
  return n;
}

TEST_F(collect, collect_frames_marks_how_each_frame_was_captured) {
  using zorvic::stacktrace::frame;
  using kind = frame::address_kind;
  scripted = {at(0x10)};
  os::current.walk_stack = &scripted_walk;
  frame out[64];
  const std::size_t n = collect_frames_here(out, 64, 0);
  ASSERT_GE(n, 4u);
  EXPECT_EQ(out[n - 4].address(), at(0x9000));
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(out[i].address(), at(0x10));
    const kind expected = out[i].address() == interrupted_in_tail ? kind::interrupted
                          : out[i].address() == at(0x9001)        ? kind::signal_trampoline
                                                                  : kind::return_address;
    EXPECT_EQ(out[i].kind(), expected);
  }
  // Skipping and the maximum as collect has them; the trampoline is known also when it is the
  // last frame stored, or when the interrupted frame is the first.
  struct {
    std::size_t max, skip;
    std::vector<frame> frames;
  } const cases[] = {
      {2, n - 3, {frame(at(0x9001), kind::signal_trampoline), frame(at(0x9002), kind::interrupted)}},
      {1, n - 3, {frame(at(0x9001), kind::signal_trampoline)}},
      {1, n - 4, {frame(at(0x9000), kind::return_address)}},
      {2, n - 2, {frame(at(0x9002), kind::interrupted), frame(at(0x9003), kind::return_address)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " skip " << c.skip);
    frame few[2];
    ASSERT_EQ(collect_frames_here(few, c.max, c.skip), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(few[i], c.frames[i]) << i;
  }
  frame none[1];
  EXPECT_EQ(collect_frames_here(none, 0, 0), 0u);
  EXPECT_EQ(collect_frames_here(nullptr, 2, 0), 0u);
}

TEST_F(collect, the_walk_stops_once_max_frames_are_stored) {
  scripted = {};
  os::current.walk_stack = &scripted_walk;
  const void* out[3] = {};
  EXPECT_EQ(collect_here(out, 3, 0), 3u);
  EXPECT_EQ(stopped_at, out[2]);
  // Skipping more frames than there are: the walk runs to its end and nothing is stored.
  stopped_at = nullptr;
  EXPECT_EQ(collect_here(out, 3, 1000), 0u);
  EXPECT_EQ(stopped_at, nullptr);
}

TEST_F(collect, a_walk_that_never_reaches_the_caller_stores_nothing) {
  os::current.walk_stack = &foreign_walk;
  const void* out[4] = {at(1), at(1), at(1), at(1)};
  EXPECT_EQ(collect_here(out, 4, 0), 0u);
  for (const void* p : out) EXPECT_EQ(p, at(1));
}

}  // namespace
