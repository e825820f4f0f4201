// White-box: the session a symbol_cache keeps, against the fake engine: shared while a cache
// exists, rebuilt when modules change, released with the last cache, never waited for by a
// lookup that interrupted its own thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/connection.hpp"
#include "detail/os.hpp"
#include "fake_engine.hpp"
#include "zorvic/stacktrace/frame.hpp"
#include "zorvic/stacktrace/symbol_cache.hpp"

namespace {

namespace st = zorvic::stacktrace;
namespace os = zorvic::stacktrace::detail::os;
using st::frame;
using namespace zorvic_test_fake;

// Counts how many sessions the lookups open and close while caches come and go. SetUp puts a fake
// engine behind os::current, a test changes that engine's tables or switches, and the frame
// lookups then run through the ordinary library code. The opened and closed counters are read
// between lookups, so the order of calls within a test decides the expected numbers.
class cache : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before install_fake runs, so that TearDown puts back the real calls and not the fake
    // ones.
    saved_ = os::current;
    engine_.names = {{0x1000, "app!main"}};
    engine_.sources = {{0x1000, {"main.src", 12}}};
    install_fake(engine_);
  }
  void TearDown() override {
    os::current = saved_;
    // engine_ ends with the fixture, so the pointer must not be left aimed at it.
    fake = nullptr;
  }

  // Every kind of call once.
  static void resolve_every_way() {
    // 0x2000 has no entry in the fake tables, so its line shows the bare address.
    const frame frames[] = {frame(at(0x1000)), frame(at(0x2000))};
    EXPECT_EQ(st::detail::to_string(frames, 2), " 0# main at main.src:12\n 1# " + hex8_or_16(0x2000) + "\n");
    EXPECT_EQ(st::to_string(frames[0]), "main at main.src:12");
    EXPECT_EQ(frames[0].name(), "main");
    EXPECT_EQ(frames[0].source_file(), "main.src");
    EXPECT_EQ(frames[0].source_line(), 12u);
  }

  fake_engine engine_;

 private:
  os::calls saved_{};
};

TEST_F(cache, calls_share_one_session_until_the_last_cache_ends) {
  {
    const st::symbol_cache outer;
    EXPECT_EQ(engine_.opened, 0) << "the session opens with the first call that needs it";
    resolve_every_way();
    resolve_every_way();
    {
      const st::symbol_cache inner;
      resolve_every_way();
    }
    EXPECT_EQ(engine_.opened, 1);
    EXPECT_EQ(engine_.closed, 0) << "one cache still exists";
    resolve_every_way();
    EXPECT_EQ(engine_.opened, 1);
  }
  EXPECT_EQ(engine_.closed, 1) << "the last cache releases the session";
  // Back to one session per call.
  resolve_every_way();
  // resolve_every_way makes five lookups, and without a cache each opens a session: 1 + 5 = 6.
  EXPECT_EQ(engine_.opened, 6);
  EXPECT_EQ(engine_.closed, 6);
}

TEST_F(cache, caches_that_overlap_without_nesting_keep_the_session_between_them) {
  auto first = std::make_unique<st::symbol_cache>();
  resolve_every_way();
  auto second = std::make_unique<st::symbol_cache>();
  // The session was opened under first, yet it must outlive it because second still exists.
  first.reset();
  resolve_every_way();
  EXPECT_EQ(engine_.opened, 1);
  second.reset();
  EXPECT_EQ(engine_.closed, 1);
}

TEST_F(cache, a_cache_that_is_never_used_opens_nothing) {
  { const st::symbol_cache unused; }
  EXPECT_EQ(engine_.opened, 0);
  EXPECT_EQ(engine_.closed, 0);
}

TEST_F(cache, the_session_is_rebuilt_once_modules_were_loaded_or_unloaded) {
  const st::symbol_cache c;
  resolve_every_way();
  EXPECT_EQ(engine_.opened, 1);
  engine_.generation += 1;  // a module came or went
  engine_.names[0x2000] = "plugin!entry";
  const frame loaded(at(0x2000));
  EXPECT_EQ(loaded.name(), "entry");
  // The lookup of the name noticed the new generation: it closed the old session and opened a
  // second.
  EXPECT_EQ(engine_.opened, 2);
  EXPECT_EQ(engine_.closed, 1);
  EXPECT_EQ(loaded.name(), "entry");
  EXPECT_EQ(engine_.opened, 2) << "unchanged modules keep the session";
}

TEST_F(cache, a_session_that_cannot_be_opened_leaves_every_call_on_its_own) {
  const st::symbol_cache c;
  engine_.can_open = false;
  EXPECT_EQ(frame(at(0x1000)).name(), "");
  engine_.can_open = true;
  EXPECT_EQ(frame(at(0x1000)).name(), "main");
  EXPECT_EQ(frame(at(0x1000)).name(), "main");
  // The failed attempt is neither counted nor remembered, so three lookups end with one open.
  EXPECT_EQ(engine_.opened, 1) << "the next call opened the shared session";
}

TEST_F(cache, a_lookup_that_interrupts_its_own_threads_lookup_opens_its_own_session) {
  const st::symbol_cache c;
  // A signal handler that runs while its thread resolves through the cache would wait for
  // itself if it took the shared session too.
  std::string inner;
  engine_.on_name = [this, &inner] {
    engine_.on_name = nullptr;
    inner = st::to_string(frame(at(0x1000)));
  };
  EXPECT_EQ(frame(at(0x1000)).name(), "main");
  EXPECT_EQ(inner, "main at main.src:12");
  // The outer lookup's shared session stays open because c still exists, so two opens leave one
  // close.
  EXPECT_EQ(engine_.opened, 2);
  EXPECT_EQ(engine_.closed, 1) << "the inner call's own session";
}

TEST_F(cache, a_kept_session_looks_each_address_up_once) {
  int lookups = 0;
  engine_.on_name = [&lookups] { ++lookups; };
  const frame frames[] = {frame(at(0x1000)), frame(at(0x2000)), frame(at(0x1000))};
  const std::string expected =
      " 0# main at main.src:12\n 1# " + hex8_or_16(0x2000) + "\n 2# main at main.src:12\n";
  {
    const st::symbol_cache c;
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(st::detail::to_string(frames, 3), expected);
      EXPECT_EQ(frames[0].name(), "main");
    }
    EXPECT_EQ(lookups, 2) << "one per address";
    // Modules loaded or unloaded: the session and what it knew go.
    engine_.generation += 1;
    EXPECT_EQ(st::detail::to_string(frames, 3), expected);
    EXPECT_EQ(lookups, 4);
  }
  // Without a cache, each call looks up again (once per address of the call).
  lookups = 0;
  EXPECT_EQ(st::detail::to_string(frames, 3), expected);
  EXPECT_EQ(frames[0].name(), "main");
  EXPECT_EQ(lookups, 3);
}

TEST_F(cache, too_little_stack_skips_the_cache_as_it_skips_the_engine) {
  const st::symbol_cache c;
  // This text differs from the engine's app!main, so the result shows which source gave the name.
  engine_.dynamic_names = {{0x1000, "app!main_from_the_symbol_table"}};
  engine_.stack_left = st::detail::engine_stack - 1;
  EXPECT_EQ(frame(at(0x1000)).name(), "main_from_the_symbol_table");
  EXPECT_EQ(engine_.opened, 0);
}

}  // namespace
