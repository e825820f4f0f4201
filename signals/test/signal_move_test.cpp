// Moving signals and keeping scoped connections in containers: handles and slots follow the
// state they belong to, and a moved-from object is empty and usable.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

TEST(signal_move, a_moved_signal_still_emits_to_its_slots) {
  std::vector<int> out;
  zs::signal<void(int)> source;
  zs::connection c = source.connect([&out](int x) { out.push_back(x); });
  source.connect(5, [&out](int x) { out.push_back(x * 10); });
  zs::signal<void(int)> target(std::move(source));
  target(1);
  EXPECT_EQ(out, (std::vector<int>{10, 1}));
  EXPECT_EQ(target.num_slots(), 2u);
  EXPECT_TRUE(c.connected());
  c.disconnect();  // the handle still reaches its slot, now in target
  EXPECT_EQ(target.num_slots(), 1u);

  // The source is empty and usable.
  EXPECT_TRUE(source.empty());
  source(2);
  source.connect([&out](int x) { out.push_back(-x); });
  source(3);
  EXPECT_EQ(out, (std::vector<int>{10, 1, -3}));
}

// The result of the source's combiner stays with the slots, and the source keeps a copy.
struct tagged_sum {
  using result_type = std::string;
  std::string tag;
  template <class It>
  std::string operator()(It first, It last) const {
    int total = 0;
    for (; first != last; ++first) total += *first;
    return tag + std::to_string(total);
  }
};

TEST(signal_move, the_combiner_moves_and_the_source_keeps_a_copy) {
  zs::signal<int(), tagged_sum> source(tagged_sum{"sum "});
  source.connect([] { return 2; });
  source.connect([] { return 3; });
  zs::signal<int(), tagged_sum> target(std::move(source));
  EXPECT_EQ(target(), "sum 5");
  EXPECT_EQ(source(), "sum 0");
  target.combiner().tag = "target ";
  source.combiner().tag = "source ";
  EXPECT_EQ(target(), "target 5");
  EXPECT_EQ(source(), "source 0");
}

TEST(signal_move, move_assignment_retires_the_previous_slots) {
  std::vector<std::string> out;
  zs::signal<void()> target;
  zs::connection old = target.connect([&out] { out.push_back("old"); });
  zs::signal<void()> source;
  zs::connection moved = source.connect([&out] { out.push_back("moved"); });
  target = std::move(source);
  EXPECT_FALSE(old.connected());
  EXPECT_TRUE(moved.connected());
  target();
  source();
  EXPECT_EQ(out, (std::vector<std::string>{"moved"}));
  zs::signal<void()>& same = target;
  target = std::move(same);  // changes nothing
  target();
  EXPECT_EQ(out, (std::vector<std::string>{"moved", "moved"}));
}

TEST(signal_move, named_groups_and_their_order_move_along) {
  std::vector<int> out;
  zs::signal<void(), zs::optional_last_value<void>, int, std::greater<int>> source;
  for (int g : {1, 3, 2}) source.connect(g, [&out, g] { out.push_back(g); });
  auto target = std::move(source);
  target();
  EXPECT_EQ(out, (std::vector<int>{3, 2, 1}));
  out.clear();
  for (int g : {1, 3, 2}) source.connect(g, [&out, g] { out.push_back(g); });
  source();  // the source kept the comparison
  EXPECT_EQ(out, (std::vector<int>{3, 2, 1}));
  target.disconnect(3);
  out.clear();
  target();
  EXPECT_EQ(out, (std::vector<int>{2, 1}));
}

TEST(signal_move, moving_a_signal_from_its_own_slot) {
  zs::signal<void()> source;
  zs::signal<void()> target;
  int calls = 0;
  source.connect([&] {
    ++calls;
    target = std::move(source);  // the running emission goes on over the moved state
  });
  source.connect([&calls] { ++calls; });
  source();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(target.num_slots(), 2u);
}

// A class holding a signal can be returned from a function and kept in a container.
struct button {
  zs::signal<void(const std::string&)> clicked;
  std::string name;
  void click() { clicked(name); }
};

button make_button(const std::string& name, std::vector<std::string>& log) {
  button b;
  b.name = name;
  b.clicked.connect([&log](const std::string& n) { log.push_back(n); });
  return b;
}

TEST(signal_move, objects_holding_signals_are_returned_and_stored) {
  std::vector<std::string> log;
  std::vector<button> buttons;
  for (const char* name : {"a", "b", "c", "d", "e"}) buttons.push_back(make_button(name, log));
  for (button& b : buttons) b.click();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(scoped_connection_container, a_growing_vector_keeps_every_connection) {
  zs::signal<void()> sig;
  int calls = 0;
  {
    std::vector<zs::scoped_connection> connections;
    for (int i = 0; i < 100; ++i) {
      connections.push_back(sig.connect([&calls] { ++calls; }));  // reallocates several times
      connections.emplace_back(sig.connect([&calls] { ++calls; }));
    }
    EXPECT_EQ(sig.num_slots(), 200u);
    sig();
    EXPECT_EQ(calls, 200);
    connections.erase(connections.begin(), connections.begin() + 50);  // shifts by moving
    EXPECT_EQ(sig.num_slots(), 150u);
    std::swap(connections.front(), connections.back());
    EXPECT_EQ(sig.num_slots(), 150u);
  }
  EXPECT_TRUE(sig.empty());
}

}  // namespace
