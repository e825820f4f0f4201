/*
 * Checks signals, connections, combiners and a trackable class as members made from empty braces.
 * Signals are also called, so that a default-made one is shown to work and not just to compile.
 */
#include <gtest/gtest.h>

#include <optional>

#include "value_init.hpp"
#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

// A user-provided constructor: an aggregate derived from trackable would initialise its base from
// {} directly, which the protected constructor refuses.
struct watcher : zs::trackable {
  watcher() {}
};

// Counts the slots it calls.
struct calls {
  using result_type = int;
  template <class It>
  int operator()(It first, It last) const {
    int n = 0;
    // Dereferencing the iterator is what calls the slot; its result is dropped and only n is kept.
    for (; first != last; ++first, ++n) *first;
    return n;
  }
};

TEST(signals, classes_value_initialise_as_members) {
  value_init::each_form<zs::signal<void()>>([](auto& s) {
    EXPECT_TRUE(s.empty());
    // With a void result, a call without slots must return normally.
    s();
  });
  value_init::each_form<zs::signal<int(int), zs::optional_last_value<int>>>(
      [](auto& s) { EXPECT_EQ(s(1), std::nullopt); });
  // Each form hands over a fresh signal, so the slot count starts at zero every time: one slot
  // connected gives 1, not the slot's own result of 4 + 1 = 5.
  value_init::each_form<zs::signal<int(int), calls, char>>([](auto& s) {
    s.connect('b', [](int x) { return x + 1; });
    EXPECT_EQ(s(4), 1);
  });
  value_init::each_form<zs::connection>([](const auto& c) { EXPECT_FALSE(c.connected()); });
  value_init::each_form<zs::scoped_connection>([](const auto& c) { EXPECT_FALSE(c.connected()); });
  value_init::each_form<zs::last_value<int>>([](const auto&) {});
  value_init::each_form<zs::optional_last_value<void>>([](const auto&) {});
  value_init::each_form<zs::no_slots_error>([](const auto&) {});
  value_init::each_form<watcher>([](const auto&) {});
}

}  // namespace
