// named_slot_map: the slots of one signal, in calling order.
//
// Groups are visited in the order of the signal's key comparison: the front group (ungrouped
// slots connected at the front), the named groups, the back group (ungrouped slots connected at
// the back). Inside a group, slots keep the order in which they were prepended or appended. The
// map stores a connection handle and the slot's function for each slot; it never calls them.
#ifndef ZORVIC_SIGNALS_DETAIL_NAMED_SLOT_MAP_HPP
#define ZORVIC_SIGNALS_DETAIL_NAMED_SLOT_MAP_HPP

#include <any>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>

#include "zorvic/function.hpp"
#include "zorvic/signals/config.hpp"
#include "zorvic/signals/connection.hpp"

namespace zorvic {
namespace signals {
namespace detail {

// The key of a group. Kinds 0, 1 and 2 carry no value; every other kind is a named group whose
// value (owned, type-erased) only the front end's comparison knows how to read.
struct stored_group {
  static constexpr std::int32_t no_group = 0;
  static constexpr std::int32_t front_group = 1;
  static constexpr std::int32_t back_group = 2;

  stored_group() = default;
  explicit stored_group(std::int32_t kind, std::shared_ptr<void> value = nullptr)
      : group_kind(kind), group_value(std::move(value)) {}

  std::int32_t group_kind = no_group;
  std::shared_ptr<void> group_value;
};

// One stored slot: its handle (controlling once the signal has taken the slot over) and its
// function, owned by value. function is the address of the function held in slot, noted by the
// typed signal once the pair is stored so that its emissions reach it without a type check; a
// copy of a pair (never one in a map) has it null.
struct connection_slot_pair {
  connection_slot_pair(const signals::connection& c, const std::any& s)
      : connection(c), slot(s), function(nullptr) {}
  connection_slot_pair(const connection_slot_pair& other)
      : connection(other.connection), slot(other.slot), function(nullptr) {}
  connection_slot_pair& operator=(const connection_slot_pair& other) {
    connection = other.connection;
    slot = other.slot;
    function = nullptr;
    return *this;
  }

  signals::connection connection;
  std::any slot;
  const void* function;
};

// The strict ordering of keys. The front key must sort before, the back key after every other
// key; the comparison is given copies of the keys.
using group_compare_type = zorvic::function<bool(stored_group, stored_group)>;

// std::map's comparator: forwards to the comparison held by the map itself.
struct group_key_less {
  const group_compare_type* compare;
  bool operator()(const stored_group& a, const stored_group& b) const { return (*compare)(a, b); }
};

using slot_list = std::list<connection_slot_pair>;
using group_map = std::map<stored_group, slot_list, group_key_less>;

class named_slot_map;
template <class R, class SlotFunction, class ArgTuple>
class slot_call_iterator;

// Walks every stored pair, connected or not, blocked or not, in calling order.
// slot_valid_ <=> slot_pos_ designates a pair of group_pos_'s list.
class ZORVIC_SIGNALS_DECL named_slot_map_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = connection_slot_pair;
  using difference_type = std::ptrdiff_t;
  using pointer = connection_slot_pair*;
  using reference = connection_slot_pair&;

  named_slot_map_iterator();
  // Copies the slot position only when the source has one.
  ZORVIC_SIGNALS_INLINE_DECL named_slot_map_iterator(const named_slot_map_iterator& other);
  ZORVIC_SIGNALS_INLINE_DECL named_slot_map_iterator& operator=(const named_slot_map_iterator& other);

  ZORVIC_SIGNALS_INLINE_DECL connection_slot_pair& dereference() const;
  ZORVIC_SIGNALS_INLINE_DECL void increment();
  ZORVIC_SIGNALS_INLINE_DECL bool equal(const named_slot_map_iterator& other) const;
  // Not a bidirectional iterator: these do nothing.
  void decrement();
  void advance(int n);

  ZORVIC_SIGNALS_INLINE_DECL connection_slot_pair& operator*() const;
  ZORVIC_SIGNALS_INLINE_DECL connection_slot_pair* operator->() const;
  ZORVIC_SIGNALS_INLINE_DECL named_slot_map_iterator& operator++();
  ZORVIC_SIGNALS_INLINE_DECL bool operator==(const named_slot_map_iterator& other) const;
  ZORVIC_SIGNALS_INLINE_DECL bool operator!=(const named_slot_map_iterator& other) const;

 private:
  friend class named_slot_map;
  friend class signal_base_impl;

  named_slot_map_iterator(group_map::iterator pos, group_map::iterator end);
  // Moves group_pos_ to the first non-empty group from here and onto its first pair.
  inline void init_next_group();  // inline from the start: the class is imported from a DLL

  group_map::iterator group_pos_;
  group_map::iterator group_end_;
  slot_list::iterator slot_pos_;
  bool slot_valid_;
};

inline named_slot_map_iterator::named_slot_map_iterator(const named_slot_map_iterator& other)
    : group_pos_(other.group_pos_), group_end_(other.group_end_), slot_pos_(), slot_valid_(false) {
  if (other.slot_valid_) {
    slot_pos_ = other.slot_pos_;
    slot_valid_ = true;
  }
}

inline named_slot_map_iterator& named_slot_map_iterator::operator=(const named_slot_map_iterator& other) {
  group_pos_ = other.group_pos_;
  group_end_ = other.group_end_;
  if (other.slot_valid_) {
    slot_pos_ = other.slot_pos_;
    slot_valid_ = true;
  } else {
    slot_valid_ = false;
  }
  return *this;
}

inline named_slot_map_iterator::named_slot_map_iterator(group_map::iterator pos, group_map::iterator end)
    : group_pos_(pos), group_end_(end), slot_pos_(), slot_valid_(false) {
  init_next_group();
}

inline void named_slot_map_iterator::init_next_group() {
  while (group_pos_ != group_end_ && group_pos_->second.empty()) ++group_pos_;
  if (group_pos_ != group_end_) {
    slot_pos_ = group_pos_->second.begin();
    slot_valid_ = true;
  } else {
    slot_valid_ = false;
  }
}

inline connection_slot_pair& named_slot_map_iterator::dereference() const { return *slot_pos_; }

inline void named_slot_map_iterator::increment() {
  ++slot_pos_;
  if (slot_pos_ == group_pos_->second.end()) {
    ++group_pos_;
    init_next_group();
  }
}

inline bool named_slot_map_iterator::equal(const named_slot_map_iterator& other) const {
  if (group_pos_ != other.group_pos_) return false;
  if (group_pos_ == group_end_) return true;
  return slot_pos_ == other.slot_pos_;
}

inline connection_slot_pair& named_slot_map_iterator::operator*() const { return dereference(); }
inline connection_slot_pair* named_slot_map_iterator::operator->() const { return &dereference(); }
inline named_slot_map_iterator& named_slot_map_iterator::operator++() {
  increment();
  return *this;
}
inline bool named_slot_map_iterator::operator==(const named_slot_map_iterator& other) const {
  return equal(other);
}
inline bool named_slot_map_iterator::operator!=(const named_slot_map_iterator& other) const {
  return !equal(other);
}

// Invariants: the front group {1} and the back group {2} are always present (also when empty);
// back_position_ designates the back group.
class ZORVIC_SIGNALS_DECL named_slot_map {
 public:
  using iterator = named_slot_map_iterator;

  // Throws zorvic::bad_function_call when compare is empty (building the two groups needs it).
  explicit named_slot_map(const group_compare_type& compare);
  named_slot_map(const named_slot_map&) = delete;
  named_slot_map& operator=(const named_slot_map&) = delete;
  ~named_slot_map();

  // Destroys every group and pair (controlling handles break their connections), then puts the
  // empty front and back groups back.
  void clear();
  ZORVIC_SIGNALS_INLINE_DECL iterator begin();
  ZORVIC_SIGNALS_INLINE_DECL iterator end();

  // Stores copies of c and slot; an ungrouped slot goes to the front group (at = front) or the
  // back group (at = back). Returns an iterator to the new pair.
  iterator insert(const stored_group& name, const connection& c, const std::any& slot, connect_position at);
  // Breaks every slot of the group and removes the group (the front and back groups stay).
  void disconnect(const stored_group& name);
  // Breaks one slot and removes its pair; its group stays, even when empty.
  void erase(iterator it);
  // Removes every pair whose handle is not connected and every named group left empty.
  void remove_disconnected_slots();

 private:
  friend class signal_base_impl;
  // The emission loop of the typed signal walks the groups directly.
  template <class R, class SlotFunction, class ArgTuple>
  friend class slot_call_iterator;

  // The group whose key is equivalent to name, or groups_.end().
  inline group_map::iterator find_group(const stored_group& name);
  // An empty named group: neither the first group nor the back group.
  bool empty(group_map::iterator group) const;

  group_map groups_;
  group_compare_type group_compare_;
  group_map::iterator back_position_;
};

inline group_map::iterator named_slot_map::find_group(const stored_group& name) {
  const group_map::iterator group = groups_.lower_bound(name);
  if (group != groups_.end() && !group_compare_(name, group->first)) return group;
  return groups_.end();
}

inline named_slot_map::iterator named_slot_map::begin() { return iterator(groups_.begin(), groups_.end()); }

inline named_slot_map::iterator named_slot_map::end() { return iterator(groups_.end(), groups_.end()); }

}  // namespace detail
}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_DETAIL_NAMED_SLOT_MAP_HPP
