// Object lifetimes at the edges: slot functions whose destruction breaks or emits other slots,
// tracking added after a connect, and a signal destroyed by a nested slot that then throws.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

using sig_t = zs::signal<void(int)>;

struct target : zs::trackable {
  int calls = 0;
  void on(int) { ++calls; }
};

// Tracking added after a first connect applies to the next one; an object tracked that way and
// destroyed before that connect must not be bound (its memory is gone).
TEST(hazard, object_tracked_after_a_connect_and_destroyed_before_the_next) {
  sig_t first, second;
  int calls = 0;
  sig_t::slot_type s([&calls](int) { ++calls; });
  const zs::connection c1 = first.connect(s);
  auto late = std::make_unique<target>();
  s.track(*late);
  late.reset();
  EXPECT_FALSE(s.is_active());
  const zs::connection c2 = second.connect(s);
  EXPECT_FALSE(c2.connected());
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(c1.connected());  // made before the object was tracked
  first(0);
  second(0);
  EXPECT_EQ(calls, 1);
}

// Still alive at the second connect: the later connection goes with the object, the first stays.
TEST(hazard, object_tracked_after_a_connect_breaks_only_later_connections) {
  sig_t first, second;
  int calls = 0;
  sig_t::slot_type s([&calls](int) { ++calls; });
  const zs::connection c1 = first.connect(s);
  auto late = std::make_unique<target>();
  s.track(*late);
  EXPECT_TRUE(s.is_active());
  const zs::connection c2 = second.connect(s);
  EXPECT_TRUE(c2.connected());
  late.reset();
  EXPECT_TRUE(c1.connected());
  EXPECT_FALSE(c2.connected());
  first(0);
  second(0);
  EXPECT_EQ(calls, 1);
}

// A slot function that owns a handle which breaks another slot when the function goes.
struct breaks_on_destroy {
  std::shared_ptr<zs::scoped_connection> other;
  void operator()(int) const {}
};

// Disconnecting a group outside an emission erases its pairs one by one; erasing one destroys
// its function, which breaks (and so erases) the next pair of the same group.
TEST(hazard, group_disconnect_where_one_slot_function_breaks_the_next) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested);
    sig_t sig;
    int calls = 0;
    auto holder = std::make_shared<zs::scoped_connection>();
    sig.connect(5, breaks_on_destroy{holder});
    const zs::connection next = sig.connect(5, [&calls](int) { ++calls; });
    const zs::connection third = sig.connect(5, [&calls](int) { ++calls; });
    const zs::connection other_group = sig.connect(6, [&calls](int) { ++calls; });
    *holder = next;
    holder.reset();
    if (nested) {
      // Inside an emission the pairs stay until it ends; the cleanup then destroys them.
      sig.connect(0, [&sig](int x) {
        if (x == 0) sig.disconnect(5);
      });
    } else {
      sig.disconnect(5);
    }
    sig(0);
    EXPECT_FALSE(next.connected());
    EXPECT_FALSE(third.connected());
    EXPECT_TRUE(other_group.connected());
    EXPECT_EQ(sig.num_slots(), nested ? 2u : 1u);
    calls = 0;
    sig(1);
    EXPECT_EQ(calls, 1);
  }
}

// A slot function whose destruction emits the signal and connects a new slot.
struct emits_on_destroy {
  std::shared_ptr<std::function<void()>> action;
  void operator()(int) const {}
  ~emits_on_destroy() {
    if (action && action.use_count() == 1 && *action) (*action)();
  }
};

// disconnect_all_slots() outside an emission destroys every pair; a function destroyed then may
// use the signal, which must look consistent (and empty of the old slots) to it.
TEST(hazard, slot_function_destroyed_by_disconnect_all_uses_the_signal) {
  sig_t sig;
  int old_calls = 0, new_calls = 0, ran = 0;
  auto action = std::make_shared<std::function<void()>>([&] {
    ++ran;
    sig(7);
    sig.connect([&new_calls](int) { ++new_calls; });
  });
  sig.connect(3, [&old_calls](int) { ++old_calls; });
  sig.connect(emits_on_destroy{action});
  sig.connect([&old_calls](int) { ++old_calls; });
  action.reset();
  sig.disconnect_all_slots();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(old_calls, 0);
  EXPECT_EQ(sig.num_slots(), 1u);
  sig(1);
  EXPECT_EQ(new_calls, 1);
}

// A nested emission destroys the signal and throws; the exception crosses the outer emission,
// whose end then destroys the state.
TEST(hazard, destroying_the_signal_in_a_nested_emission_then_throwing) {
  auto sig = std::make_unique<sig_t>();
  target tracked;
  std::vector<int> log;
  zs::connection outer, inner, bound;
  outer = sig->connect([&](int depth) {
    log.push_back(depth);
    if (depth == 0) (*sig)(1);
    if (depth == 0) log.push_back(-1);  // not reached: the nested emission throws
  });
  inner = sig->connect([&](int depth) {
    log.push_back(10 + depth);
    if (depth == 1) {
      sig.reset();
      throw std::runtime_error("gone");
    }
  });
  bound = sig->connect(sig_t::slot_type(&target::on, &tracked));
  EXPECT_THROW((*sig)(0), std::runtime_error);
  EXPECT_EQ(sig, nullptr);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 11}));
  EXPECT_EQ(tracked.calls, 0);
  EXPECT_FALSE(outer.connected());
  EXPECT_FALSE(inner.connected());
  EXPECT_FALSE(bound.connected());
}

// An object that owns a signal and is kept alive only by a slot function connected to it: the
// signal goes while the signal removes that slot, by every way a slot can leave it.
struct owns_signal {
  sig_t sig;
};

TEST(hazard, signal_destroyed_by_the_slot_function_it_removes) {
  for (int way = 0; way < 6; ++way) {
    SCOPED_TRACE(way);
    auto tracked = std::make_unique<target>();
    auto owner = std::make_shared<owns_signal>();
    const std::weak_ptr<owns_signal> alive(owner);
    owns_signal* const raw = owner.get();
    zs::connection kept_alive;
    if (way == 4) {
      kept_alive = raw->sig.connect(5, sig_t::slot_type([owner](int) {}).track(*tracked));
    } else {
      kept_alive = raw->sig.connect(5, [owner](int) {});
    }
    const zs::connection other = raw->sig.connect(6, [](int) {});
    if (way == 3) raw->sig.connect([&kept_alive](int) { kept_alive.disconnect(); });
    if (way == 5) raw->sig.connect([raw](int) { raw->sig.disconnect(5); });
    owner.reset();
    switch (way) {
      case 0:
        kept_alive.disconnect();
        break;
      case 1:
        raw->sig.disconnect_all_slots();
        break;
      case 2:
        raw->sig.disconnect(5);
        break;
      case 3:
        raw->sig(0);
        break;  // removed when the emission ends
      case 4:
        tracked.reset();
        break;
      case 5:
        raw->sig(0);
        break;  // the group goes when the emission ends
    }
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(kept_alive.connected());
    EXPECT_FALSE(other.connected());
  }
}

// A slot that was moved from still connects and calls its function: every emission reaches the
// function through the address its stored pair keeps, which must designate a real function.
TEST(hazard, moved_from_slot_connects_and_calls) {
  sig_t sig;
  int calls = 0;
  sig_t::slot_type first([&calls](int x) { calls += x; });
  sig_t::slot_type second(std::move(first));
  sig_t::slot_type third([](int) {});
  third = std::move(second);
  const zs::connection a = sig.connect(first);
  const zs::connection b = sig.connect(second);
  const zs::connection c = sig.connect(third);
  EXPECT_EQ(sig.num_slots(), 3u);
  sig(1);
  EXPECT_EQ(calls, 3);
}

}  // namespace
