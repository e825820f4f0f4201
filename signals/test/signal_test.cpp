// The typed signal: calling order, arguments and results, combiners, groups, blocking, and
// exceptions from slots.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

using order_signal = zs::signal<void(std::vector<int>&)>;

// The slot appends n, so the vector filled by one emission records which slots ran and in what
// order. n is captured by value because the lambda outlives this call.
auto push(int n) {
  return [n](std::vector<int>& out) { out.push_back(n); };
}

TEST(signal, calling_order_front_named_back) {
  order_signal sig;
  sig.connect(push(100));
  sig.connect(push(101));
  sig.connect(push(1), zs::front);
  sig.connect(push(0), zs::front);
  sig.connect(20, push(20));
  sig.connect(10, push(10));
  sig.connect(10, push(11));
  sig.connect(10, push(9), zs::front);
  sig.connect(-5, push(-5));
  std::vector<int> out;
  sig(out);
  // Ungrouped front slots lead, the latest connected first: 0, then 1. Groups follow in ascending
  // key order, -5, 10, 20, and inside group 10 the front slot 9 precedes 10 and 11. Ungrouped back
  // slots close the order as connected.
  EXPECT_EQ(out, (std::vector<int>{0, 1, -5, 9, 10, 11, 20, 100, 101}));
  EXPECT_EQ(sig.num_slots(), 9u);
}

TEST(signal, group_order_follows_the_comparison) {
  // std::greater reverses the group order, so "c" runs before "b" and "b" before "a".
  zs::signal<void(std::vector<int>&), zs::last_value<void>, std::string, std::greater<std::string>> sig;
  sig.connect("b", push(2));
  sig.connect("c", push(3));
  sig.connect("a", push(1));
  sig.connect(push(9), zs::front);
  sig.connect("b", push(22));
  std::vector<int> out;
  sig(out);
  // The ungrouped front slot stays ahead of the groups whatever their comparison. Within "b", 2
  // and 22 keep their connection order.
  EXPECT_EQ(out, (std::vector<int>{9, 3, 2, 22, 1}));
  // Disconnecting by group removes both of its slots, 2 and 22. A name with no group, as on the
  // next line, changes nothing.
  sig.disconnect("b");
  sig.disconnect("zzz");
  out.clear();
  sig(out);
  EXPECT_EQ(out, (std::vector<int>{9, 3, 1}));
}

TEST(signal, arguments_and_last_value) {
  zs::signal<int(int, int)> sig;
  // With no slot there is no last value to return for an int signal, so the emission throws.
  EXPECT_THROW(sig(1, 2), zs::no_slots_error);
  sig.connect([](int a, int b) { return a + b; });
  EXPECT_EQ(sig(2, 3), 5);
  sig.connect([](int a, int b) { return a * b; });
  // The later slot decides the result: 2 * 3 = 6, not the 5 from the sum.
  EXPECT_EQ(sig(2, 3), 6);
  // Emitting must also work through a const reference; connecting is not needed here.
  const auto& const_sig = sig;
  EXPECT_EQ(const_sig(4, 5), 20);
}

TEST(signal, slot_results_can_be_discarded) {
  int calls = 0;
  zs::signal<void(int)> sig;
  // The lambda returns int although the signature says void; its result must be dropped without an
  // error.
  sig.connect([&calls](int x) { return calls += x; });
  sig(3);
  EXPECT_EQ(calls, 3);
}

// Sums the results; counts how many it received.
struct sum {
  using result_type = int;
  // The call operator is const and the signal holds its own combiner, so the count lives outside,
  // behind a pointer. The pointed-to int must outlive the emissions.
  int* seen;
  template <class It>
  int operator()(It first, It last) const {
    int total = 0;
    for (; first != last; ++first) {
      total += *first;
      ++*seen;
    }
    return total;
  }
};

// Stops at the first result above a threshold: the slots after it are never called.
struct first_above {
  using result_type = int;
  int threshold;
  template <class It>
  int operator()(It first, It last) {
    for (; first != last; ++first) {
      // Dereferencing is what runs the slot, so returning before the increment leaves the rest
      // uncalled.
      if (*first > threshold) return *first;
    }
    // Reached when no result exceeds the threshold, an empty range included.
    return -1;
  }
};

TEST(signal, custom_combiner_sees_every_result) {
  int seen = 0;
  zs::signal<int(int), sum> sig(sum{&seen});
  for (int k = 1; k <= 4; ++k) sig.connect([k](int x) { return k * x; });
  // The results are 10, 20, 30 and 40, which add up to 100.
  EXPECT_EQ(sig(10), 100);
  EXPECT_EQ(seen, 4);
  // The stored combiner still points at the test's own counter.
  EXPECT_EQ(sig.combiner().seen, &seen);
}

TEST(signal, slots_run_only_when_the_combiner_dereferences) {
  std::vector<int> called;
  zs::signal<int(), first_above> sig(first_above{5});
  for (int value : {1, 7, 9}) {
    sig.connect([value, &called] {
      called.push_back(value);
      return value;
    });
  }
  // 1 is not above 5, so the loop moves on; 7 is, so it is returned and the slot for 9 never runs.
  EXPECT_EQ(sig(), 7);
  EXPECT_EQ(called, (std::vector<int>{1, 7}));
}

// Reads each result twice.
struct twice {
  using result_type = int;
  template <class It>
  int operator()(It first, It last) const {
    int r = 0;
    for (; first != last; ++first) r += *first + *first;
    return r;
  }
};

// Hands the range to a standard algorithm: the positions must be proper input iterators.
struct collect {
  using result_type = std::vector<int>;
  template <class It>
  std::vector<int> operator()(It first, It last) const {
    static_assert(
        std::is_same<typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>::value,
        "an input iterator");
    // The range constructor reads an input range in a single pass, so each slot's result is taken
    // once.
    return std::vector<int>(first, last);
  }
};

TEST(signal, results_collected_by_a_standard_container) {
  zs::signal<int(int), collect> sig;
  sig.connect([](int x) { return x; });
  zs::connection blocked = sig.connect([](int x) { return x * 100; });
  sig.connect([](int x) { return x + 1; }, zs::front);
  blocked.block();
  // The front slot gives 5 + 1 = 6 and the plain one 5. The blocked slot is stepped over, so no
  // 500 and no placeholder appears.
  EXPECT_EQ(sig(5), (std::vector<int>{6, 5}));
  // An empty signal hands the combiner an empty range. Whether that is an error is the combiner's
  // choice: this one returns an empty vector where the default one throws.
  const zs::signal<int(int), collect> no_slots;
  EXPECT_TRUE(no_slots(1).empty());
}

TEST(signal, dereferencing_twice_calls_once) {
  int calls = 0;
  zs::signal<int(), twice> sig;
  sig.connect([&calls] { return ++calls; });
  // The first read calls the slot and keeps its result, so the sum is 1 + 1. A second call would
  // have given 1 + 2 = 3.
  EXPECT_EQ(sig(), 2);
  EXPECT_EQ(calls, 1);
}

TEST(signal, blocked_slots_are_counted_but_not_called) {
  std::vector<int> out;
  order_signal sig;
  sig.connect(push(1));
  zs::connection c = sig.connect(push(2));
  sig.connect(push(3));
  c.block();
  sig(out);
  EXPECT_EQ(out, (std::vector<int>{1, 3}));
  EXPECT_EQ(sig.num_slots(), 3u);
  EXPECT_FALSE(sig.empty());
  // Unblocking puts the slot back to work in its old place, between 1 and 3, because blocking
  // never removed it.
  c.unblock();
  out.clear();
  sig(out);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
}

TEST(signal, connection_handles) {
  std::vector<int> out;
  order_signal sig;
  zs::connection c = sig.connect(push(1));
  {
    const zs::connection dropped = sig.connect(push(2));  // not controlling
  }
  EXPECT_EQ(sig.num_slots(), 2u);
  {
    // The scoped handle disconnects its slot at the closing brace, taking the count from 3 back to
    // 2.
    const zs::scoped_connection scoped = sig.connect(push(3));
    EXPECT_EQ(sig.num_slots(), 3u);
  }
  EXPECT_EQ(sig.num_slots(), 2u);
  zs::connection kept;
  {
    zs::scoped_connection scoped = sig.connect(push(4));
    // After release the scoped handle no longer owns the duty to disconnect, so slot 4 survives
    // the end of the scope.
    kept = scoped.release();
  }
  EXPECT_TRUE(kept.connected());
  {
    zs::connection controlling = sig.connect(push(5));
    // A controlling plain handle behaves like a scoped one: slot 5 is gone after this block.
    controlling.set_controlling();
  }
  c.disconnect();
  sig(out);
  // Slot 1 was disconnected explicitly, 3 by its scope and 5 by its controlling handle, which
  // leaves 2 and 4.
  EXPECT_EQ(out, (std::vector<int>{2, 4}));
  EXPECT_FALSE(c.connected());
}

TEST(signal, disconnect_all_slots_and_reuse) {
  order_signal sig;
  zs::connection a = sig.connect(push(1));
  zs::connection b = sig.connect(5, push(5));
  sig.disconnect_all_slots();
  EXPECT_TRUE(sig.empty());
  EXPECT_FALSE(a.connected());
  EXPECT_FALSE(b.connected());
  // Group 5 must accept slots again after being emptied, and still run after the ungrouped front
  // slot.
  sig.connect(5, push(6));
  sig.connect(push(7), zs::front);
  std::vector<int> out;
  sig(out);
  EXPECT_EQ(out, (std::vector<int>{7, 6}));
}

TEST(signal, slot_throwing_leaves_the_signal_consistent) {
  std::vector<int> out;
  order_signal sig;
  // Declared before the lambda that captures it by reference; it is assigned once slot 2 exists.
  zs::connection doomed;
  sig.connect(push(1));
  doomed = sig.connect(push(2));
  sig.connect([&](std::vector<int>&) {
    doomed.disconnect();  // deferred: the emission is running
    throw std::runtime_error("slot failed");
  });
  sig.connect(push(4));
  EXPECT_THROW(sig(out), std::runtime_error);
  // Slot 2 ran before it was disconnected, and the exception ended the emission before slot 4.
  EXPECT_EQ(out, (std::vector<int>{1, 2}));
  // Four slots were connected and only the doomed one is removed; the throwing slot stays
  // connected.
  EXPECT_EQ(sig.num_slots(), 3u);
  // The emission ended with the exception: the broken slot is gone and later removals are
  // immediate again.
  sig.disconnect_all_slots();
  EXPECT_TRUE(sig.empty());
  sig.connect(push(8));
  out.clear();
  sig(out);
  EXPECT_EQ(out, std::vector<int>{8});
}

// A function object whose copies can be made to fail.
struct fragile {
  // Static, so one switch reaches the copies stored inside slots, which the test cannot name.
  static bool fail;
  int value;
  explicit fragile(int v) : value(v) {}
  // Declaring this constructor suppresses the implicit move constructor, so moves come through
  // here too and can fail as well.
  fragile(const fragile& other) : value(other.value) {
    if (fail) throw std::runtime_error("copy failed");
  }
  void operator()(std::vector<int>& out) const { out.push_back(value); }
};
bool fragile::fail = false;

struct observer : zs::trackable {
  int calls = 0;
  void note(std::vector<int>& out) {
    ++calls;
    out.push_back(-1);
  }
};

TEST(signal, failing_slot_copy_at_connect_leaves_the_signal_consistent) {
  order_signal sig;
  sig.connect(push(1));
  observer obs;
  order_signal::slot_type s(fragile(2));
  s.track(obs);
  // Set only after the slot is built, since building it may copy the function object; the failure
  // then falls inside connect.
  fragile::fail = true;
  EXPECT_THROW(sig.connect(7, s), std::runtime_error);
  // Reset before anything else copies a fragile, because the switch is shared by the whole
  // program.
  fragile::fail = false;
  EXPECT_EQ(sig.num_slots(), 1u);
  EXPECT_FALSE(s.is_active());  // the guard broke the connection and unbound obs
  std::vector<int> out;
  sig(out);
  EXPECT_EQ(out, std::vector<int>{1});
  // The group made for the failed slot is left empty; connecting to it later works.
  sig.connect(7, push(7));
  out.clear();
  sig(out);
  EXPECT_EQ(out, (std::vector<int>{7, 1}));
}

TEST(signal, arguments_are_passed_to_every_slot) {
  zs::signal<void(const std::string&, int)> sig;
  std::string seen;
  sig.connect([&](const std::string& s, int n) { seen += s + std::to_string(n); });
  sig.connect([&](const std::string& s, int n) { seen += std::to_string(n) + s; });
  sig("x", 4);
  // The slots append "x4" and then "4x", so the second one received the arguments intact.
  EXPECT_EQ(seen, "x44x");
}

}  // namespace
