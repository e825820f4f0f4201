#include "zorvic/signals/detail/named_slot_map.hpp"

#include <iterator>
#include <utility>

namespace zorvic {
namespace signals {
namespace detail {

named_slot_map_iterator::named_slot_map_iterator()
    : group_pos_(), group_end_(), slot_pos_(), slot_valid_(false) {}

void named_slot_map_iterator::decrement() {}
void named_slot_map_iterator::advance(int) {}

named_slot_map::named_slot_map(const group_compare_type& compare)
    : groups_(group_key_less{&group_compare_}), group_compare_(compare) {
  clear();
}

named_slot_map::~named_slot_map() = default;

void named_slot_map::clear() {
  // The old groups leave the map, and the empty front and back groups are in place, before the
  // old pairs are destroyed: destroying a slot function may run code that uses the signal (emits
  // it, connects to it), which then finds the new groups.
  group_map old(group_key_less{&group_compare_});
  old.swap(groups_);
  groups_.emplace(stored_group(stored_group::front_group), slot_list());
  groups_.emplace(stored_group(stored_group::back_group), slot_list());
  back_position_ = std::prev(groups_.end());
  // old goes here, with every pair: a controlling handle breaks its connection.
}

bool named_slot_map::empty(group_map::iterator group) const {
  return group->second.empty() && group != groups_.begin() && group != back_position_;
}

named_slot_map::iterator named_slot_map::insert(const stored_group& name, const connection& c,
                                                const std::any& slot, connect_position at) {
  group_map::iterator group;
  if (name.group_kind != stored_group::no_group) {
    group = find_group(name);
    if (group == groups_.end()) group = groups_.emplace(name, slot_list()).first;
  } else if (at == back) {
    group = back_position_;
  } else if (at == front) {
    group = groups_.begin();
  } else {
    return end();  // no such position: nothing is stored
  }

  slot_list& list = group->second;
  slot_list::iterator pair;
  if (at == back) {
    pair = list.emplace(list.end(), c, slot);
  } else {
    pair = list.emplace(list.begin(), c, slot);
  }
  iterator result;
  result.group_pos_ = group;
  result.group_end_ = groups_.end();
  result.slot_pos_ = pair;
  result.slot_valid_ = true;
  return result;
}

void named_slot_map::disconnect(const stored_group& name) {
  const group_map::iterator group = find_group(name);
  if (group == groups_.end()) return;
  slot_list& list = group->second;
  for (slot_list::iterator pair = list.begin(); pair != list.end();) {
    // The notification may erase this pair; the walk goes on from the one noted before.
    const slot_list::iterator next = std::next(pair);
    pair->connection.disconnect();
    pair = next;
  }
  // The pairs left are destroyed last, once the map is done with: destroying a slot function may
  // destroy the signal that holds this map.
  slot_list doomed;
  doomed.splice(doomed.end(), list);
  // The front and back groups are part of the map's structure: they lose their slots only.
  if (group != groups_.begin() && group != back_position_) groups_.erase(group);
}

void named_slot_map::erase(iterator it) {
  it.slot_pos_->connection.disconnect();
  // The list unlinks the pair before destroying it and touches nothing afterwards: destroying its
  // slot function may destroy the signal that holds this map.
  it.group_pos_->second.erase(it.slot_pos_);
}

void named_slot_map::remove_disconnected_slots() {
  // The removed pairs are destroyed after the walk: destroying a slot function may run code that
  // breaks (and at once erases) other slots of this map.
  slot_list removed;
  for (group_map::iterator group = groups_.begin(); group != groups_.end(); ++group) {
    slot_list& list = group->second;
    for (slot_list::iterator pair = list.begin(); pair != list.end();) {
      const slot_list::iterator next = std::next(pair);
      if (!pair->connection.connected()) removed.splice(removed.end(), list, pair);
      pair = next;
    }
  }
  for (group_map::iterator group = groups_.begin(); group != groups_.end();) {
    if (empty(group)) {
      group = groups_.erase(group);
    } else {
      ++group;
    }
  }
}

}  // namespace detail
}  // namespace signals
}  // namespace zorvic
