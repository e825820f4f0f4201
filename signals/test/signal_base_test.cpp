// The signal core: attaching slots, counting them, and removal deferred while emissions run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core_support.hpp"

namespace zorvic_signals_test {
namespace {

using emission = zd::call_notification;

TEST(signal_base, counts_connected_slots_blocked_included) {
  core_signal sig;
  EXPECT_TRUE(sig.empty());
  EXPECT_EQ(sig.num_slots(), 0u);
  test_slot s;
  zs::connection c = sig.connect(s, 1);
  EXPECT_FALSE(sig.empty());
  EXPECT_EQ(sig.num_slots(), 1u);
  c.block();
  EXPECT_FALSE(sig.empty());
  EXPECT_EQ(sig.num_slots(), 1u);
}

TEST(signal_base, connect_slot_hands_the_duty_to_the_map) {
  core_signal sig;
  test_slot s;
  zs::connection c = sig.connect(s, 1);
  const auto record = c.get_connection();
  EXPECT_EQ(record->owner, &sig.impl());
  EXPECT_NE(record->owner_data, nullptr);
  // The returned handle and the slot's watch handle are not controlling: dropping them and the
  // slot leaves the slot connected.
  const std::weak_ptr<zd::slot_base::data_t> data = s.get_data();
  { zs::connection dropped = c; }
  s = test_slot();
  EXPECT_TRUE(data.expired());
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(sig.num_slots(), 1u);
}

TEST(signal_base, disconnect_outside_an_emission_removes_at_once) {
  core_signal sig;
  test_slot a, b;
  zs::connection ca = sig.connect(a, 1);
  sig.connect(b, 2);
  ca.disconnect();
  EXPECT_EQ(sig.stored(), std::vector<int>{2});
  EXPECT_EQ(sig.num_slots(), 1u);
}

TEST(signal_base, disconnect_inside_emissions_waits_for_the_outermost) {
  core_signal sig;
  test_slot a, b;
  zs::connection ca = sig.connect(a, 1);
  sig.connect(b, 2);
  {
    const emission outer(sig.state());
    {
      const emission inner(sig.state());
      ca.disconnect();
      EXPECT_EQ(sig.num_slots(), 1u);
      EXPECT_EQ(sig.stored(), (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(sig.stored(), (std::vector<int>{1, 2}));  // the inner end does not clean up
  }
  EXPECT_EQ(sig.stored(), std::vector<int>{2});
  EXPECT_FALSE(ca.connected());
}

TEST(signal_base, disconnect_all_slots_outside_an_emission) {
  core_signal sig;
  std::vector<test_slot> slots(3);
  std::vector<zs::connection> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(sig.connect(slots[i], i, group(10 * i)));
  sig.disconnect_all_slots();
  for (const auto& h : handles) EXPECT_FALSE(h.connected());
  EXPECT_TRUE(sig.stored().empty());
  EXPECT_TRUE(sig.empty());
  test_slot again;
  sig.connect(again, 7, {}, zs::front);
  EXPECT_EQ(sig.stored(), std::vector<int>{7});
}

TEST(signal_base, disconnect_all_slots_inside_an_emission_keeps_the_map_until_it_ends) {
  core_signal sig;
  std::vector<test_slot> slots(3);
  std::vector<zs::connection> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(sig.connect(slots[i], i, group(10 + i)));
  {
    const emission e(sig.state());
    sig.disconnect_all_slots();
    for (const auto& h : handles) EXPECT_FALSE(h.connected());
    EXPECT_EQ(sig.stored(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(sig.empty());
  }
  EXPECT_TRUE(sig.stored().empty());
  // Only the two empty groups are left: an ungrouped slot at the front and one at the back
  // are the only ones visited, in that order.
  test_slot f, b;
  sig.connect(b, 100);
  sig.connect(f, 0, {}, zs::front);
  EXPECT_EQ(sig.stored(), (std::vector<int>{0, 100}));
}

TEST(signal_base, disconnect_group_outside_and_inside_an_emission) {
  for (const bool emitting : {false, true}) {
    SCOPED_TRACE(emitting ? "inside" : "outside");
    core_signal sig;
    test_slot a, b, c;
    zs::connection ca = sig.connect(a, 10, group(10));
    zs::connection cb = sig.connect(b, 11, group(10));
    sig.connect(c, 20, group(20));
    {
      std::unique_ptr<emission> e;
      if (emitting) e = std::make_unique<emission>(sig.state());
      sig.impl().disconnect(group(10));
      sig.impl().disconnect(group(30));  // unknown group: nothing
      EXPECT_FALSE(ca.connected());
      EXPECT_FALSE(cb.connected());
      EXPECT_EQ(sig.num_slots(), 1u);
      EXPECT_EQ(sig.stored(), emitting ? (std::vector<int>{10, 11, 20}) : std::vector<int>{20});
    }
    EXPECT_EQ(sig.stored(), std::vector<int>{20});
    // The group is gone: a new slot for group 10 makes a fresh group, still before group 20.
    test_slot d;
    sig.connect(d, 12, group(10));
    EXPECT_EQ(sig.stored(), (std::vector<int>{12, 20}));
  }
}

TEST(signal_base, destroying_the_signal_breaks_every_connection_once) {
  object tracked;
  test_slot a, b;
  a.bind(tracked);
  zs::connection ca, cb;
  std::weak_ptr<zd::basic_connection> record;
  {
    core_signal sig;
    ca = sig.connect(a, 1);
    cb = sig.connect(b, 2, group(5));
    record = ca.get_connection();
  }
  EXPECT_FALSE(ca.connected());
  EXPECT_FALSE(cb.connected());
  EXPECT_FALSE(a.is_active());
  // tracked was unbound: once the outside handles go, the record goes too.
  ca = zs::connection();
  a = test_slot();
  EXPECT_TRUE(record.expired());
}

TEST(signal_base, state_outlives_the_signal_while_an_emission_runs) {
  test_slot a;
  zs::connection ca;
  auto sig = std::make_unique<core_signal>();
  ca = sig->connect(a, 1);
  {
    const emission e(sig->state());
    sig.reset();
    EXPECT_TRUE(ca.connected());  // the state lives on until the emission ends
  }
  EXPECT_FALSE(ca.connected());
}

TEST(signal_base, destroying_a_bound_trackable_removes_the_slot) {
  for (const bool emitting : {false, true}) {
    SCOPED_TRACE(emitting ? "inside" : "outside");
    core_signal sig;
    auto tracked = std::make_unique<object>();
    test_slot a, b;
    a.bind(*tracked);
    zs::connection ca = sig.connect(a, 1);
    sig.connect(b, 2);
    {
      std::unique_ptr<emission> e;
      if (emitting) e = std::make_unique<emission>(sig.state());
      tracked.reset();
      EXPECT_FALSE(ca.connected());
      EXPECT_EQ(sig.num_slots(), 1u);
      EXPECT_EQ(sig.stored().size(), emitting ? 2u : 1u);
    }
    EXPECT_EQ(sig.stored(), std::vector<int>{2});
  }
}

TEST(signal_base, broken_slot_is_not_attached_again) {
  core_signal sig;
  auto tracked = std::make_unique<object>();
  test_slot a;
  a.bind(*tracked).make();
  tracked.reset();  // the slot's connection broke before it was connected
  const zs::connection c = sig.connect_slot(std::any(1), {}, a.get_data(), zs::back);
  EXPECT_FALSE(c.connected());
  EXPECT_TRUE(sig.empty());
  EXPECT_TRUE(sig.stored().empty());
}

TEST(signal_base, unknown_position_breaks_the_connection) {
  core_signal sig;
  test_slot a;
  const zs::connection c = sig.connect(a, 1, {}, static_cast<zs::connect_position>(9));
  EXPECT_FALSE(c.connected());
  EXPECT_FALSE(a.is_active());
  EXPECT_TRUE(sig.stored().empty());
}

// A slot function whose destruction runs code on the signal that owns it.
struct on_destroy {
  std::function<void()>* action = nullptr;
  ~on_destroy() {
    if (action && *action) (*action)();
  }
};

std::any destroy_hook(std::function<void()>* action) {
  auto hook = std::make_shared<on_destroy>();
  hook->action = action;
  return hook;
}

TEST(signal_base, disconnect_all_from_a_notification_of_another_does_nothing) {
  core_signal sig;
  int nested_calls = 0;
  std::function<void()> action = [&] {
    ++nested_calls;
    sig.disconnect_all_slots();  // runs while clear() destroys the pairs
  };
  test_slot a, b;
  sig.connect(a, destroy_hook(&action));
  sig.connect(b, destroy_hook(&action));
  sig.disconnect_all_slots();
  EXPECT_EQ(nested_calls, 2);
  EXPECT_TRUE(sig.empty());
  action = nullptr;
  test_slot c;
  sig.connect(c, 3);
  EXPECT_EQ(sig.stored(), std::vector<int>{3});
}

TEST(signal_base, cleanup_survives_slot_functions_that_break_other_slots) {
  // Destroying a removed pair's function breaks (and at once erases) another slot.
  core_signal sig;
  test_slot a, b, c;
  zs::connection cc;
  std::function<void()> action = [&] { cc.disconnect(); };
  zs::connection ca = sig.connect(a, destroy_hook(&action));
  sig.connect(b, 2);
  cc = sig.connect(c, 3);
  {
    const emission e(sig.state());
    ca.disconnect();
  }
  EXPECT_FALSE(cc.connected());
  EXPECT_EQ(sig.stored(), std::vector<int>{2});
}

}  // namespace
}  // namespace zorvic_signals_test
