// named_slot_map: calling order of groups and slots, removal of pairs and groups, its iterator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_support.hpp"

namespace zorvic_signals_test {
namespace {

// A map filled with unattached connections; each pair's slot is an int naming it.
struct map_fixture : ::testing::Test {
  zd::named_slot_map map{zd::group_compare_type(&compare_kinds)};
  std::vector<std::unique_ptr<test_slot>> slots;

  zd::named_slot_map::iterator add(int value, zd::stored_group name = {},
                                   zs::connect_position at = zs::back) {
    slots.push_back(std::make_unique<test_slot>());
    test_slot& s = *slots.back();
    s.make();
    s.watch().set_controlling(false);
    return map.insert(name, s.watch(), std::any(value), at);
  }
  zs::connection& handle(int index) { return slots[index]->watch(); }

  std::vector<int> visit() {
    std::vector<int> out;
    for (auto it = map.begin(); it != map.end(); ++it) out.push_back(std::any_cast<int>(it->slot));
    return out;
  }
};

using named_slot_map = map_fixture;

TEST_F(named_slot_map, new_map_visits_nothing) {
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(visit().empty());
  map.remove_disconnected_slots();
  EXPECT_TRUE(map.begin() == map.end());
  add(1);
  EXPECT_EQ(visit(), std::vector<int>{1});  // the back group is still in place
}

TEST_F(named_slot_map, ungrouped_front_prepends_back_appends) {
  add(1);
  add(2);
  add(3, {}, zs::front);
  add(4, {}, zs::front);
  EXPECT_EQ(visit(), (std::vector<int>{4, 3, 1, 2}));
}

TEST_F(named_slot_map, named_groups_between_front_and_back_in_compare_order) {
  add(100);                       // back group
  add(20, group(20));             // group 20
  add(10, group(10));             // group 10
  add(11, group(10));             // appended to group 10
  add(9, group(10), zs::front);   // prepended to group 10
  add(0, {}, zs::front);          // front group
  add(21, group(20), zs::front);  // prepended to group 20
  EXPECT_EQ(visit(), (std::vector<int>{0, 9, 10, 11, 21, 20, 100}));
}

TEST_F(named_slot_map, insert_returns_the_new_pair) {
  const auto it = add(7, group(5));
  EXPECT_EQ(std::any_cast<int>(it->slot), 7);
  EXPECT_TRUE(it->connection == handle(0));
  EXPECT_TRUE(it == map.begin());
  EXPECT_EQ(std::any_cast<int>((*add(8)).slot), 8);
}

TEST_F(named_slot_map, ungrouped_slot_at_an_unknown_position_is_not_stored) {
  const auto it = add(1, {}, static_cast<zs::connect_position>(7));
  EXPECT_TRUE(it == map.end());
  EXPECT_TRUE(visit().empty());
}

TEST_F(named_slot_map, erase_breaks_and_removes_one_pair_keeping_the_group) {
  notification_counter counter;
  const auto it = add(10, group(10));
  counter.attach(handle(0));
  map.erase(it);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_FALSE(handle(0).connected());
  EXPECT_TRUE(visit().empty());
  // The empty named group is still there: a slot for group 10 lands in it, before group 20.
  add(20, group(20));
  add(11, group(10));
  EXPECT_EQ(visit(), (std::vector<int>{11, 20}));
}

TEST_F(named_slot_map, remove_disconnected_slots_keeps_connected_and_blocked_ones) {
  add(0, {}, zs::front);
  add(10, group(10));
  add(11, group(10));
  add(20, group(20));
  add(100);
  handle(1).disconnect();  // 10
  handle(3).disconnect();  // 20: its group empties
  handle(0).disconnect();  // the front group empties
  handle(2).block();
  map.remove_disconnected_slots();
  EXPECT_EQ(visit(), (std::vector<int>{11, 100}));
  handle(4).disconnect();
  map.remove_disconnected_slots();
  // Front and back groups survive empty; group 10 is still there with 11.
  add(1, {}, zs::front);
  add(101);
  EXPECT_EQ(visit(), (std::vector<int>{1, 11, 101}));
}

TEST_F(named_slot_map, disconnect_group_breaks_each_slot_once_and_removes_the_group) {
  add(10, group(10));
  add(11, group(10));
  add(20, group(20));
  notification_counter c0, c1, c2;
  c0.attach(handle(0));
  c1.attach(handle(1));
  c2.attach(handle(2));
  map.disconnect(group(30));  // unknown: nothing happens
  EXPECT_EQ(visit(), (std::vector<int>{10, 11, 20}));
  map.disconnect(group(10));
  EXPECT_EQ(c0.calls, 1);
  EXPECT_EQ(c1.calls, 1);
  EXPECT_EQ(c2.calls, 0);
  EXPECT_EQ(visit(), std::vector<int>{20});
  map.disconnect(group(10));
  EXPECT_EQ(c0.calls, 1);
}

TEST_F(named_slot_map, disconnecting_the_front_or_back_group_keeps_the_group) {
  add(0, {}, zs::front);
  add(100);
  map.disconnect(group(zd::stored_group::front_group));
  map.disconnect(group(zd::stored_group::back_group));
  EXPECT_FALSE(handle(0).connected());
  EXPECT_FALSE(handle(1).connected());
  EXPECT_TRUE(visit().empty());
  add(1, {}, zs::front);
  add(101);
  add(50, group(50));
  EXPECT_EQ(visit(), (std::vector<int>{1, 50, 101}));
}

TEST_F(named_slot_map, clear_breaks_controlling_handles_and_restores_the_two_groups) {
  add(0, {}, zs::front);
  add(10, group(10));
  notification_counter c0, c1;
  c0.attach(handle(0));
  c1.attach(handle(1));
  for (auto& pair : map) pair.connection.set_controlling(true);
  map.clear();
  EXPECT_EQ(c0.calls, 1);
  EXPECT_EQ(c1.calls, 1);
  EXPECT_TRUE(map.begin() == map.end());
  add(1, {}, zs::front);
  add(101);
  EXPECT_EQ(visit(), (std::vector<int>{1, 101}));
}

TEST_F(named_slot_map, destruction_breaks_controlling_handles) {
  notification_counter counter;
  {
    zd::named_slot_map local{zd::group_compare_type(&compare_kinds)};
    test_slot s;
    s.make();
    s.watch().set_controlling(false);
    counter.attach(s.watch());
    local.insert(group(10), s.watch(), std::any(1), zs::back)->connection.set_controlling(true);
  }
  EXPECT_EQ(counter.calls, 1);
}

TEST_F(named_slot_map, iterator_visits_broken_and_blocked_pairs) {
  add(1);
  add(2);
  add(3);
  handle(0).disconnect();
  handle(1).block();
  EXPECT_EQ(visit(), (std::vector<int>{1, 2, 3}));
}

TEST_F(named_slot_map, iterator_copies) {
  add(1);
  add(2);
  auto it = map.begin();
  auto copy = it;
  ++it;
  EXPECT_EQ(std::any_cast<int>(copy->slot), 1);
  EXPECT_EQ(std::any_cast<int>(it->slot), 2);
  copy = it;
  EXPECT_TRUE(copy == it);
  it.decrement();  // not bidirectional: does nothing
  it.advance(5);
  EXPECT_TRUE(copy == it);
  // A copy of an iterator without a slot position has none either and equals the source.
  const zd::named_slot_map::iterator none;
  const zd::named_slot_map::iterator none_copy(none);
  EXPECT_TRUE(none == none_copy);
  const auto end = map.end();
  auto end_copy = it;
  end_copy = end;
  EXPECT_TRUE(end_copy == map.end());
  EXPECT_FALSE(end_copy == it);
}

TEST(named_slot_map_compare, empty_comparison_throws_bad_function_call) {
  EXPECT_THROW(zd::named_slot_map{zd::group_compare_type()}, zorvic::bad_function_call);
}

TEST(named_slot_map_compare, comparison_receives_copies_of_the_keys) {
  // The comparison may not keep references into the map: it gets the keys by value.
  int calls = 0;
  zd::named_slot_map map{zd::group_compare_type([&calls](zd::stored_group a, zd::stored_group b) {
    ++calls;
    a.group_value.reset();  // touching the copies leaves the stored keys alone
    b.group_value.reset();
    return compare_kinds(a, b);
  })};
  const auto value = std::make_shared<int>(5);
  test_slot s;
  s.make();
  s.watch().set_controlling(false);
  map.insert(zd::stored_group(10, value), s.watch(), std::any(1), zs::back);
  map.insert(zd::stored_group(10, value), s.watch(), std::any(2), zs::back);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(value.use_count(), 2);  // one stored key
}

}  // namespace
}  // namespace zorvic_signals_test
