// The typed signal and object lifetimes: changes made by slots while the signal calls them,
// tracked objects, and a signal destroyed by one of its own slots.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

using sig_t = zs::signal<void(int)>;

struct recorder : zs::trackable {
  std::vector<int>* log;
  int id;
  recorder(std::vector<int>* l, int i) : log(l), id(i) {}
  void on(int x) { log->push_back(id * 100 + x); }
  void on_const(int x) const { log->push_back(-(id * 100 + x)); }
};

TEST(signal_lifetime, disconnect_inside_emission_skips_at_once_and_removes_later) {
  sig_t sig;
  std::vector<int> log;
  zs::connection second;
  sig.connect([&](int x) {
    log.push_back(x);
    second.disconnect();
    EXPECT_EQ(sig.num_slots(), 2u);
  });
  second = sig.connect([&](int x) { log.push_back(x + 1); });
  sig.connect([&](int x) { log.push_back(x + 2); });
  sig(10);
  EXPECT_EQ(log, (std::vector<int>{10, 12}));
  EXPECT_EQ(sig.num_slots(), 2u);
  log.clear();
  sig(20);
  EXPECT_EQ(log, (std::vector<int>{20, 22}));
}

TEST(signal_lifetime, slot_disconnects_itself) {
  sig_t sig;
  int calls = 0;
  zs::connection self;
  self = sig.connect([&](int) {
    ++calls;
    self.disconnect();
  });
  sig(1);
  sig(1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sig.empty());
}

TEST(signal_lifetime, nested_emissions_clean_up_when_the_outermost_ends) {
  sig_t sig;
  std::vector<int> log;
  zs::connection victim;
  sig.connect([&](int depth) {
    log.push_back(depth);
    if (depth == 0) {
      sig(1);  // nested
      victim.disconnect();
      sig(2);  // the victim is skipped in the nested emission too
      EXPECT_EQ(sig.num_slots(), 1u);
    }
  });
  victim = sig.connect([&](int depth) { log.push_back(10 + depth); });
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 11, 2}));
  EXPECT_EQ(sig.num_slots(), 1u);
  EXPECT_FALSE(victim.connected());
}

TEST(signal_lifetime, disconnect_all_slots_inside_emission) {
  sig_t sig;
  std::vector<int> log;
  std::vector<zs::connection> handles;
  handles.push_back(sig.connect([&](int x) { log.push_back(x); }));
  handles.push_back(sig.connect([&](int x) {
    log.push_back(x + 1);
    sig.disconnect_all_slots();
  }));
  handles.push_back(sig.connect(3, [&](int x) { log.push_back(x + 2); }));
  handles.push_back(sig.connect([&](int x) { log.push_back(x + 3); }));
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{2, 0, 1}));
  for (const auto& h : handles) EXPECT_FALSE(h.connected());
  EXPECT_TRUE(sig.empty());
  // Reused afterwards from scratch.
  sig.connect([&](int x) { log.push_back(x + 50); });
  log.clear();
  sig(0);
  EXPECT_EQ(log, std::vector<int>{50});
}

TEST(signal_lifetime, group_disconnect_inside_emission) {
  sig_t sig;
  std::vector<int> log;
  sig.connect(1, [&](int x) {
    log.push_back(x + 1);
    sig.disconnect(2);
    sig.disconnect(1);  // its own group too
  });
  sig.connect(2, [&](int x) { log.push_back(x + 2); });
  sig.connect(2, [&](int x) { log.push_back(x + 3); });
  sig.connect([&](int x) { log.push_back(x + 9); });
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{1, 9}));
  EXPECT_EQ(sig.num_slots(), 1u);
  // Both groups are gone; group 2 starts afresh (still before the back group).
  sig.connect(2, [&](int x) { log.push_back(x + 4); });
  log.clear();
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{4, 9}));
}

TEST(signal_lifetime, destroying_the_signal_from_its_own_slot) {
  auto sig = std::make_unique<sig_t>();
  std::vector<int> log;
  recorder tracked(&log, 7);
  zs::connection first, second;
  first = sig->connect([&](int x) {
    log.push_back(x);
    sig.reset();
  });
  second = sig->connect(sig_t::slot_type(&recorder::on, &tracked));
  (*sig)(1);
  EXPECT_EQ(sig, nullptr);
  // The emission went on with the state kept alive, then the state went and broke everything.
  EXPECT_EQ(log, (std::vector<int>{1, 701}));
  EXPECT_FALSE(first.connected());
  EXPECT_FALSE(second.connected());
}

// The signal destroyed from a nested emission, after another slot broke during the outer one:
// both emissions go on over the surviving state; when the outer one ends the broken slot is
// removed and the state goes, breaking the rest (the sanitizers check that nothing leaks or is
// used after it is freed).
TEST(signal_lifetime, destroying_the_signal_from_a_nested_emission) {
  auto sig = std::make_unique<sig_t>();
  std::vector<int> log;
  zs::connection victim, destroyer, last;
  sig->connect([&](int depth) {
    log.push_back(depth);
    if (depth == 0) {
      victim.disconnect();
      (*sig)(1);
      log.push_back(-1);  // back in the outer emission, the signal gone
    }
  });
  victim = sig->connect([&](int depth) { log.push_back(10 + depth); });
  destroyer = sig->connect([&](int depth) {
    log.push_back(20 + depth);
    if (depth == 1) sig.reset();
  });
  last = sig->connect([&](int depth) { log.push_back(30 + depth); });
  (*sig)(0);
  EXPECT_EQ(sig, nullptr);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 21, 31, -1, 20, 30}));
  EXPECT_FALSE(victim.connected());
  EXPECT_FALSE(destroyer.connected());
  EXPECT_FALSE(last.connected());
}

// A slot that destroys the signal and then throws: the state goes while the exception leaves
// the emission.
TEST(signal_lifetime, destroying_the_signal_then_throwing) {
  auto sig = std::make_unique<sig_t>();
  int later_calls = 0;
  const zs::connection first = sig->connect([&](int) {
    sig.reset();
    throw std::runtime_error("after the signal went");
  });
  const zs::connection second = sig->connect([&](int) { ++later_calls; });
  EXPECT_THROW((*sig)(1), std::runtime_error);
  EXPECT_EQ(later_calls, 0);
  EXPECT_FALSE(first.connected());
  EXPECT_FALSE(second.connected());
}

// Calls every slot through the iterator protocol (the path of every combiner but the default).
struct call_each {
  using result_type = void;
  template <class It>
  void operator()(It first, It last) const {
    for (; first != last; ++first) *first;
  }
};

// Slots connected while an emission runs: the walk reaches those placed after its position
// (at the back of the back group, or in a named group not yet visited, also a new one), not
// those placed before it; an emission nested after such a connect sees them too. The default
// combiner and a custom one walk the slots by different code: both must agree.
template <class Signal>
void slots_connected_during_an_emission() {
  Signal sig;
  std::vector<int> log;
  bool connected = false;
  bool nested = false;
  sig.connect(5, [&](int x) {
    log.push_back(x + 5);
    if (connected) return;
    connected = true;
    sig.connect([&](int y) { log.push_back(y + 100); });             // back group, at the end
    sig.connect([&](int y) { log.push_back(y + 200); }, zs::front);  // front group: passed
    sig.connect(3, [&](int y) { log.push_back(y + 300); });          // group before: passed
    sig.connect(7, [&](int y) { log.push_back(y + 700); });          // new group after
    sig.connect(5, [&](int y) {                                      // same group, after
      log.push_back(y + 500);
      if (nested) return;
      nested = true;
      sig(1000);  // a nested emission sees every slot connected so far
    });
  });
  sig.connect([&](int x) { log.push_back(x + 9); });
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{5, 500, 1200, 1300, 1005, 1500, 1700, 1009, 1100, 700, 9, 100}));
  log.clear();
  sig(0);
  EXPECT_EQ(log, (std::vector<int>{200, 300, 5, 500, 700, 9, 100}));
}

TEST(signal_lifetime, slots_connected_during_an_emission) {
  slots_connected_during_an_emission<sig_t>();
  slots_connected_during_an_emission<zs::signal<void(int), call_each>>();
}

// Between emissions the signal may keep what it learnt of its slots; every change must still
// show at the next emission: blocking, unblocking, disconnecting, connecting anywhere.
TEST(signal_lifetime, changes_between_emissions_show_at_the_next) {
  sig_t sig;
  std::vector<int> log;
  zs::connection a = sig.connect([&](int x) { log.push_back(x + 1); });
  zs::connection b = sig.connect(4, [&](int x) { log.push_back(x + 2); });
  const auto emit = [&] {
    log.clear();
    sig(0);
    return log;
  };
  EXPECT_EQ(emit(), (std::vector<int>{2, 1}));
  b.block();
  EXPECT_EQ(emit(), (std::vector<int>{1}));
  b.unblock();
  a.block();
  EXPECT_EQ(emit(), (std::vector<int>{2}));
  sig.connect([&](int x) { log.push_back(x + 3); }, zs::front);
  EXPECT_EQ(emit(), (std::vector<int>{3, 2}));
  a.unblock();
  b.disconnect();
  EXPECT_EQ(emit(), (std::vector<int>{3, 1}));
  sig.disconnect_all_slots();
  EXPECT_EQ(emit(), (std::vector<int>{}));
  sig.connect(1, [&](int x) { log.push_back(x + 4); });
  EXPECT_EQ(emit(), (std::vector<int>{4}));
}

TEST(signal_lifetime, member_function_with_pointer_or_reference_is_tracked) {
  std::vector<int> log;
  sig_t sig;
  auto by_pointer = std::make_unique<recorder>(&log, 1);
  auto by_reference = std::make_unique<recorder>(&log, 2);
  auto by_const_ref = std::make_unique<recorder>(&log, 3);
  sig.connect({&recorder::on, by_pointer.get()});
  sig.connect({&recorder::on, *by_reference});
  const recorder& cref = *by_const_ref;
  sig.connect({&recorder::on_const, cref});
  sig(5);
  EXPECT_EQ(log, (std::vector<int>{105, 205, -305}));
  by_reference.reset();
  EXPECT_EQ(sig.num_slots(), 2u);
  by_pointer.reset();
  by_const_ref.reset();
  EXPECT_TRUE(sig.empty());
  log.clear();
  sig(6);
  EXPECT_TRUE(log.empty());
}

TEST(signal_lifetime, untracked_member_function_target) {
  struct plain {
    int sum = 0;
    void add(int x) { sum += x; }
  } p;
  sig_t sig;
  sig.connect({&plain::add, &p});
  sig(4);
  sig(5);
  EXPECT_EQ(p.sum, 9);
}

TEST(signal_lifetime, one_of_several_tracked_objects_breaks_the_slot_once) {
  std::vector<int> log;
  sig_t sig;
  auto a = std::make_unique<recorder>(&log, 1);
  auto b = std::make_unique<recorder>(&log, 2);
  auto c = std::make_unique<recorder>(&log, 3);
  int calls = 0;
  sig_t::slot_type s([&calls](int) { ++calls; });
  s.track(*a).track(*b);
  sig.connect(s);
  sig.connect(sig_t::slot_type([&calls](int) { calls += 10; }).track(*b).track(*c));
  EXPECT_TRUE(s.is_active());
  sig(0);
  EXPECT_EQ(calls, 11);
  b.reset();  // bound to both slots
  EXPECT_FALSE(s.is_active());
  EXPECT_TRUE(sig.empty());
  // a and c were unbound: destroying them now notifies nothing (ASan checks the records).
  a.reset();
  c.reset();
  sig(0);
  EXPECT_EQ(calls, 11);
}

TEST(signal_lifetime, trackable_destroyed_during_emission) {
  std::vector<int> log;
  sig_t sig;
  auto victim = std::make_unique<recorder>(&log, 2);
  sig.connect([&](int) { victim.reset(); });
  sig.connect({&recorder::on, victim.get()});
  sig.connect([&](int x) { log.push_back(x); });
  sig(3);
  EXPECT_EQ(log, std::vector<int>{3});
  EXPECT_EQ(sig.num_slots(), 2u);
}

TEST(signal_lifetime, slot_with_a_dead_tracked_object_connects_nothing) {
  sig_t sig;
  int calls = 0;
  auto gone = std::make_unique<recorder>(nullptr, 0);
  sig_t::slot_type s([&calls](int) { ++calls; });
  s.track(*gone);
  gone.reset();
  EXPECT_FALSE(s.is_active());
  const zs::connection c = sig.connect(s);
  EXPECT_FALSE(c.connected());
  EXPECT_TRUE(sig.empty());
  sig(1);
  EXPECT_EQ(calls, 0);
}

TEST(signal_lifetime, one_slot_into_two_signals) {
  std::vector<int> log;
  sig_t first, second;
  auto r = std::make_unique<recorder>(&log, 4);
  const sig_t::slot_type s(&recorder::on, r.get());
  const zs::connection c1 = first.connect(s);
  const zs::connection c2 = second.connect(s);
  first(1);
  second(2);
  EXPECT_EQ(log, (std::vector<int>{401, 402}));
  r.reset();
  EXPECT_FALSE(c1.connected());
  EXPECT_FALSE(c2.connected());
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
}

TEST(signal_lifetime, tracking_added_after_a_connect_applies_to_later_connects) {
  std::vector<int> log;
  sig_t first, second;
  auto extra = std::make_unique<recorder>(nullptr, 0);
  int calls = 0;
  sig_t::slot_type s([&calls](int) { ++calls; });
  const zs::connection c1 = first.connect(s);
  s.track(*extra);
  const zs::connection c2 = second.connect(s);
  extra.reset();
  EXPECT_TRUE(c1.connected());  // made before extra was tracked
  EXPECT_FALSE(c2.connected());
  first(0);
  second(0);
  EXPECT_EQ(calls, 1);
}

TEST(signal_lifetime, reconnecting_a_disconnected_untracked_slot) {
  sig_t sig;
  int calls = 0;
  const sig_t::slot_type s([&calls](int) { ++calls; });
  zs::connection c = sig.connect(s);
  c.disconnect();
  c = sig.connect(s);
  EXPECT_TRUE(c.connected());
  sig(0);
  EXPECT_EQ(calls, 1);
}

TEST(signal_lifetime, trackable_copy_and_assignment) {
  std::vector<int> log;
  sig_t sig;
  recorder original(&log, 1);
  sig.connect({&recorder::on, &original});
  recorder copy(original);  // bound to nothing
  copy.id = 2;
  sig.connect({&recorder::on, &copy});
  EXPECT_EQ(sig.num_slots(), 2u);
  original = copy;  // breaks original's connection; binds nothing new
  EXPECT_EQ(sig.num_slots(), 1u);
  sig(0);
  EXPECT_EQ(log, std::vector<int>{200});
}

// Tells when it is destroyed.
struct owned_recorder : recorder {
  bool* destroyed;
  owned_recorder(std::vector<int>* l, bool* d) : recorder(l, 1), destroyed(d) {}
  ~owned_recorder() { *destroyed = true; }
};

TEST(signal_lifetime, slot_owning_its_tracked_object_breaks_cleanly) {
  // Breaking the connection destroys the slot function, and with it the object it tracks (no
  // weak reference may keep the object's memory: the sanitizer must see it freed).
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way);
    std::vector<int> log;
    bool destroyed = false;
    auto sig = std::make_unique<sig_t>();
    std::shared_ptr<owned_recorder> owned(new owned_recorder(&log, &destroyed));
    zs::connection c = sig->connect(sig_t::slot_type([owned](int x) { owned->on(x); }).track(*owned));
    owned.reset();
    (*sig)(2);
    EXPECT_EQ(log, std::vector<int>{102});
    EXPECT_FALSE(destroyed);
    if (way == 0) c.disconnect();
    if (way == 1) sig->disconnect_all_slots();
    if (way == 2) sig.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(c.connected());
  }
}

// A slot function whose destruction calls back into the signal.
struct calls_on_destroy {
  std::shared_ptr<std::function<void()>> action;
  void operator()(int) const {}
  ~calls_on_destroy() {
    if (action && action.use_count() == 1 && *action) (*action)();
  }
};

TEST(signal_lifetime, disconnect_all_slots_reentered_from_a_slot_destructor) {
  sig_t sig;
  int nested = 0;
  auto action = std::make_shared<std::function<void()>>([&] {
    ++nested;
    sig.disconnect_all_slots();  // the outer disconnect_all_slots is running: nothing happens
  });
  sig.connect(calls_on_destroy{action});
  action.reset();
  sig.connect([](int) {});
  sig.disconnect_all_slots();
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(sig.empty());
}

}  // namespace
