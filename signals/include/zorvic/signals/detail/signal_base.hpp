// The signal core: the shared state of a signal, the object a signal contains, and the guard that
// marks an emission in progress.
//
// While emission_depth_ > 0 no pair and no group leaves the map, whatever is disconnected, so
// the iterators of running emissions stay valid; the broken slots are removed when the outermost
// emission ends.
//
// The state lives as long as its signal, and longer when the signal is destroyed during an
// emission: the signal's destructor then leaves its share with the state, and the end of the
// outermost emission drops it. An emission therefore needs no share of its own.
//
// The state also keeps the call list: the stored pairs in calling order, flattened into one array
// that the emission loop walks instead of the map's groups and lists. It is rebuilt by the first
// emission that starts with no other running after the map has changed; while it is stale,
// emissions walk the map. An emission that finds it gone stale under its feet (a slot connected
// another) goes on through the map from where it is, so it sees what a walk of the map would.
#ifndef ZORVIC_SIGNALS_DETAIL_SIGNAL_BASE_HPP
#define ZORVIC_SIGNALS_DETAIL_SIGNAL_BASE_HPP

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "zorvic/signals/config.hpp"
#include "zorvic/signals/connection.hpp"
#include "zorvic/signals/detail/named_slot_map.hpp"
#include "zorvic/signals/detail/slot_base.hpp"

namespace zorvic {
namespace signals {
namespace detail {

// One stored pair as the emission loop reaches it: the record of its connection (connected, not
// blocked), the address of its slot function, and its place in the map.
struct call_entry {
  const basic_connection* record;
  const void* function;
  group_map::iterator group;
  slot_list::iterator pair;
};

class ZORVIC_SIGNALS_DECL signal_base_impl {
 public:
  signal_base_impl(const group_compare_type& group_compare, const std::any& combiner);
  signal_base_impl(const signal_base_impl&) = delete;
  signal_base_impl& operator=(const signal_base_impl&) = delete;
  // Breaks every connection still stored, without editing the map from the notifications.
  ~signal_base_impl();

  // Takes the slot over: stores it under name and attaches its connection to this signal.
  // data has been through create_connection(). The returned handle is not controlling.
  connection connect_slot(const std::any& slot, const stored_group& name,
                          std::shared_ptr<slot_base::data_t> data, connect_position at);
  void disconnect(const stored_group& name);
  void disconnect_all_slots();
  // Blocked slots count as present.
  bool empty() const;
  std::size_t num_slots() const;

  // The disconnect notification of every attached slot.
  static void slot_disconnected(void* signal, void* position);

  named_slot_map& slots() { return slots_; }
  std::any& combiner() { return combiner_; }

 private:
  friend class call_notification;
  friend class signal_base;
  template <class R, class SlotFunction, class ArgTuple>
  friend class slot_call_iterator;

  // Every pair in the map, connected or not.
  std::size_t stored_pairs() const {
    std::size_t count = 0;
    for (const auto& group : slots_.groups_) count += group.second.size();
    return count;
  }
  // Any change of the map's pairs or groups.
  void call_list_changed() const {
    call_list_stale_ = true;
    call_list_limit_ = 0;
  }
  // The call list is stale and no emission runs: rebuilds it. Left stale when memory runs out
  // (emissions then walk the map).
  ZORVIC_NOINLINE void refresh_call_list() noexcept {
    try {
      call_list_.clear();
      for (group_map::iterator group = slots_.groups_.begin(); group != slots_.groups_.end(); ++group) {
        for (slot_list::iterator pair = group->second.begin(); pair != group->second.end(); ++pair) {
          call_list_.push_back(call_entry{pair->connection.link_.get(), pair->function, group, pair});
        }
      }
      call_list_stale_ = false;
      call_list_limit_ = reinterpret_cast<std::uintptr_t>(call_list_.data() + call_list_.size());
    } catch (const std::bad_alloc&) {
      call_list_.clear();
    }
  }

  // A new, empty state with copies of this one's group comparison and combiner.
  std::shared_ptr<signal_base_impl> empty_twin() const {
    return std::make_shared<signal_base_impl>(slots_.group_compare_, combiner_);
  }

  void remove_disconnected_slots() const;
  // The outermost emission has ended with cleanup_pending_ set: removes the broken slots, then
  // drops the share of a signal destroyed meanwhile (which may destroy this state).
  // The flag goes down before the removal, which touches nothing of this state after destroying
  // the removed pairs: destroying a slot function may destroy the signal, and with it this state.
  ZORVIC_NOINLINE void end_of_emissions() {
    const std::shared_ptr<signal_base_impl> orphan(std::move(orphan_share_));
    cleanup_pending_ = false;
    remove_disconnected_slots();
    // orphan goes last: when it held the only share, this state is destroyed here.
  }

  std::int32_t emission_depth_;  // live call_notification guards
  bool cleanup_pending_;         // a slot broke during an emission
  bool suppress_erase_;          // notifications leave the map alone
  mutable named_slot_map slots_;
  std::any combiner_;  // kept for the front end
  // The share of a signal destroyed while emissions were running (cleanup_pending_ is then set
  // too); empty otherwise.
  std::shared_ptr<signal_base_impl> orphan_share_;
  // The stored pairs in calling order, valid while call_list_stale_ is clear. The flag is kept
  // beside the bound below because an up-to-date empty list may have a bound of 0 too.
  std::vector<call_entry> call_list_;
  mutable bool call_list_stale_;
  // The address past the call list's last entry while it is up to date, 0 once it is stale: the
  // emission loop's bound, which a change made by a slot ends at once.
  mutable std::uintptr_t call_list_limit_;
};

// What a signal contains: a share of its state. Destroyed while emissions of the signal run (from
// one of its own slots), it leaves that share with the state, which the end of the outermost
// emission drops.
//
// Moving hands the state over (slots, connections, combiner: nothing is copied or reconnected,
// handles stay valid); the source is given a new, empty state with copies of the group
// comparison and the combiner, so that it stays usable. Making that state may throw
// std::bad_alloc, and then nothing has moved.
class ZORVIC_SIGNALS_DECL signal_base {
 public:
  signal_base(const group_compare_type& group_compare, const std::any& combiner);
  signal_base(const signal_base&) = delete;
  signal_base& operator=(const signal_base&) = delete;
  signal_base(signal_base&& other);
  ~signal_base();

  void disconnect_all_slots();
  bool empty() const;
  std::size_t num_slots() const;

 protected:
  connection connect_slot(const std::any& slot, const stored_group& name,
                          std::shared_ptr<slot_base::data_t> data, connect_position at);

  std::shared_ptr<signal_base_impl> signal_impl_;
};

// Held for the whole of an emission: raises the depth on construction; the outermost one
// removes the slots broken meanwhile. The pointer given need not own a share (the typed signal
// passes one that does not): the state outlives every running emission by itself.
class ZORVIC_SIGNALS_DECL call_notification {
 public:
  ZORVIC_SIGNALS_INLINE_DECL explicit call_notification(const std::shared_ptr<signal_base_impl>& impl);
  call_notification(const call_notification&) = delete;
  call_notification& operator=(const call_notification&) = delete;
  ZORVIC_SIGNALS_INLINE_DECL ~call_notification();

 private:
  std::shared_ptr<signal_base_impl> signal_impl_;
};

inline call_notification::call_notification(const std::shared_ptr<signal_base_impl>& impl)
    : signal_impl_(impl) {
  ++signal_impl_->emission_depth_;
}

inline call_notification::~call_notification() {
  signal_base_impl& impl = *signal_impl_;
  // The flag, almost always clear, is tested first: the common way out is then one test and one
  // branch (two instructions fewer per emission than testing the depth first).
  const std::int32_t depth = --impl.emission_depth_;
  if (ZORVIC_UNLIKELY(impl.cleanup_pending_) && depth == 0) impl.end_of_emissions();
}

}  // namespace detail
}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_DETAIL_SIGNAL_BASE_HPP
