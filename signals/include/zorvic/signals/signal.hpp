// signal<R(Args...), Combiner, Group, GroupCompare>: calls every connected slot in order and hands
// their results to the combiner.
//
// Calling order: the slots connected at the front without a group, then the named groups in the
// order of GroupCompare, then the slots connected at the back without a group; inside a group,
// `front` prepends and `back` appends. An emission calls only slots that are connected and not
// blocked, and calls each one only when the combiner dereferences its position, once.
//
// Slots may connect, disconnect, block, emit the same signal again or destroy it while they run:
// nothing leaves the signal before its outermost emission ends.
#ifndef ZORVIC_SIGNALS_SIGNAL_HPP
#define ZORVIC_SIGNALS_SIGNAL_HPP

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zorvic/function.hpp"
#include "zorvic/signals/connection.hpp"
#include "zorvic/signals/detail/named_slot_map.hpp"
#include "zorvic/signals/detail/signal_base.hpp"
#include "zorvic/signals/last_value.hpp"
#include "zorvic/signals/optional_last_value.hpp"
#include "zorvic/signals/slot.hpp"
#include "zorvic/signals/trackable.hpp"

namespace zorvic {
namespace signals {

namespace detail {

// What dereferencing the position of a slot returning nothing yields.
struct void_result {};

template <class R>
struct call_result {
  using type = R;
};
template <>
struct call_result<void> {
  using type = void_result;
};

// The input iterator a combiner walks: each position is a connected, unblocked slot; the slot is
// called when the position is first dereferenced and its result kept until the position moves.
// A copy is a position of its own: dereferencing two copies of one position calls the slot twice.
//
// It walks the map's groups itself (custom combiners are rare; the default one walks the call
// list, see call_each()), in the map's calling order: the back group is always the last
// one, so the end of the back group's list is the end of the walk, and two positions are equal
// exactly when they designate the same list node. While an emission runs no group and no pair
// leaves the map, so the nodes and groups held here stay valid.
template <class R, class SlotFunction, class ArgTuple>
class slot_call_iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename call_result<R>::type;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = const value_type&;

  // Refers to no slot; may only be assigned to (a range's end must be default-constructible).
  slot_call_iterator() = default;

  // The first usable slot of slots.
  slot_call_iterator(named_slot_map& slots, ArgTuple& args)
      : map_(&slots),
        group_(slots.groups_.begin()),
        back_end_(slots.back_position_->second.end()),
        args_(&args) {
    pos_ = group_->second.begin();
    list_end_ = group_->second.end();
    skip_unusable();
  }

  // The first usable slot after the pair of entry (the call list went stale while entry's slot
  // ran, and the walk goes on through the map).
  slot_call_iterator(named_slot_map& slots, ArgTuple& args, const call_entry& entry)
      : pos_(entry.pair),
        list_end_(entry.group->second.end()),
        map_(&slots),
        group_(entry.group),
        back_end_(slots.back_position_->second.end()),
        args_(&args) {
    ++pos_;
    skip_unusable();
  }

  // Before an emission raises the depth: brings a stale call list up to date when no other
  // emission runs (one that does may be walking it).
  static void prepare(signal_base_impl& impl) {
    if (ZORVIC_UNLIKELY(impl.call_list_stale_) && impl.emission_depth_ == 0) impl.refresh_call_list();
  }

  // What last_value does through the iterators, in one loop over the call list: calls every
  // usable slot in order and hands each result to keep.
  template <class Keep>
  static void call_each(signal_base_impl& impl, ArgTuple& args, Keep&& keep) {
    named_slot_map& slots = impl.slots_;
    if (ZORVIC_LIKELY(!impl.call_list_stale_)) {
      // The bound is read again after every slot: a slot that changes the map drops it to 0.
      const call_entry* entry = impl.call_list_.data();
      for (; reinterpret_cast<std::uintptr_t>(entry) < impl.call_list_limit_; ++entry) {
        if (usable(entry->record)) invoke(entry->function, args, keep);
      }
      if (ZORVIC_LIKELY(!impl.call_list_stale_)) return;
      // Gone stale while the slot before entry ran: the rest comes from the map.
      call_rest(slot_call_iterator(slots, args, entry[-1]), keep);
    } else {
      call_rest(slot_call_iterator(slots, args), keep);
    }
  }

  // The end of slots.
  struct end_tag {};
  slot_call_iterator(named_slot_map& slots, ArgTuple& args, end_tag)
      : map_(&slots), group_(slots.back_position_), back_end_(group_->second.end()), args_(&args) {
    pos_ = back_end_;
    list_end_ = back_end_;
  }

  reference operator*() const {
    if (!result_) result_.emplace(call());
    return *result_;
  }
  pointer operator->() const { return &**this; }

  slot_call_iterator& operator++() {
    ++pos_;
    skip_unusable();
    result_.reset();
    return *this;
  }
  // The position before the step, with its result if it was dereferenced: `*first++` calls that
  // slot once, when it dereferences the copy.
  slot_call_iterator operator++(int) {
    slot_call_iterator before(*this);
    ++*this;
    return before;
  }

  bool operator==(const slot_call_iterator& other) const { return pos_ == other.pos_; }
  bool operator!=(const slot_call_iterator& other) const { return pos_ != other.pos_; }

  // Called on the handle connect_slot() returned: a connected one is attached, and its record
  // leads to the stored pair, which is given the address of its slot function.
  static void note_function(const connection& c) {
    if (!c.connected()) return;
    auto* position = static_cast<named_slot_map_iterator*>(c.link_->owner_data);
    connection_slot_pair& pair = position->dereference();
    pair.function = std::any_cast<SlotFunction>(&pair.slot);
  }

 private:
  // From pos_ (a pair, or the end of the current group's list) to the first pair at or after it
  // that is connected and not blocked, or to the end of the back group's list.
  void skip_unusable() {
    for (;;) {
      if (pos_ != list_end_) {
        if (usable(*pos_)) return;
        ++pos_;
      } else if (pos_ == back_end_) {
        return;
      } else {
        next_group();
      }
    }
  }

  // Connected and not blocked. A stored handle always has a record (the map only stores the
  // handles of attached connections).
  static bool usable(const connection_slot_pair& pair) { return usable(pair.connection.link_.get()); }
  static bool usable(const basic_connection* record) {
    return record->on_disconnect != nullptr && !record->blocked;
  }

  // call_each() through the map, from it on.
  template <class Keep>
  static void call_rest(slot_call_iterator it, Keep& keep) {
    const slot_call_iterator end(*it.map_, *it.args_, end_tag());
    for (; it != end; ++it) invoke(it.pos_->function, *it.args_, keep);
  }

  // Every pair a typed signal stores has had its function noted (connect_to()).
  template <class Keep>
  static void invoke(const void* function, ArgTuple& args, Keep& keep) {
    const SlotFunction& f = *static_cast<const SlotFunction*>(function);
    if constexpr (std::is_void<R>::value) {
      std::apply(f, args);
    } else {
      keep(std::apply(f, args));
    }
  }

  void next_group() {
    // Without named groups the front group is followed by the back group.
    if (map_->groups_.size() == 2) {
      group_ = map_->back_position_;
    } else {
      ++group_;
    }
    pos_ = group_->second.begin();
    list_end_ = group_->second.end();
  }

  // Every pair a typed signal stores has had its function noted (connect_to()).
  value_type call() const {
    const SlotFunction& f = *static_cast<const SlotFunction*>(pos_->function);
    if constexpr (std::is_void<R>::value) {
      std::apply(f, *args_);
      return value_type();
    } else {
      return std::apply(f, *args_);
    }
  }

  slot_list::iterator pos_;
  slot_list::iterator list_end_;  // of group_'s list
  named_slot_map* map_ = nullptr;
  group_map::iterator group_;
  slot_list::iterator back_end_;  // of the back group's list: the end of the walk
  ArgTuple* args_ = nullptr;
  mutable std::optional<value_type> result_;
};

// The key comparison the signal gives its map: front group, named groups by GroupCompare, back
// group. Kind 0 (no group) never names a stored group: it sorts after the back group.
template <class Group, class GroupCompare>
struct group_key_compare {
  static constexpr std::int32_t named_group = 3;

  static int rank(const stored_group& g) {
    switch (g.group_kind) {
      case stored_group::front_group:
        return 0;
      case stored_group::back_group:
        return 2;
      case stored_group::no_group:
        return 3;
      default:
        return 1;
    }
  }

  bool operator()(stored_group a, stored_group b) const {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra < rb;
    if (ra != 1) return false;
    return compare(*static_cast<const Group*>(a.group_value.get()),
                   *static_cast<const Group*>(b.group_value.get()));
  }

  GroupCompare compare;
};

template <class Signature>
struct signature_result;
template <class R, class... Args>
struct signature_result<R(Args...)> {
  using type = R;
};

}  // namespace detail

template <class Signature, class Combiner = last_value<typename detail::signature_result<Signature>::type>,
          class Group = int, class GroupCompare = std::less<Group>>
class signal;

template <class R, class... Args, class Combiner, class Group, class GroupCompare>
class signal<R(Args...), Combiner, Group, GroupCompare> : public detail::signal_base {
 public:
  using slot_function_type = zorvic::function<R(Args...)>;
  using slot_type = slot<slot_function_type>;
  using slot_result_type = R;
  using result_type = typename Combiner::result_type;
  using combiner_type = Combiner;
  using group_type = Group;
  using group_compare_type = GroupCompare;

  signal() : signal(Combiner(), GroupCompare()) {}
  explicit signal(const Combiner& combiner, const GroupCompare& compare = GroupCompare())
      : detail::signal_base(
            detail::group_compare_type(detail::group_key_compare<Group, GroupCompare>{compare}),
            std::any(combiner)),
        combiner_(std::any_cast<Combiner>(&signal_impl_->combiner())) {}

  // The target takes the slots, their connections and the combiner; the source is left empty
  // (no slots, copies of the combiner and the group comparison) and usable. Throws
  // std::bad_alloc, with nothing moved, when the source's new state cannot be made.
  signal(signal&& other) : detail::signal_base(std::move(other)), combiner_(other.combiner_) {
    other.combiner_ = std::any_cast<Combiner>(&other.signal_impl_->combiner());
  }
  // Moves as above, then retires this signal's previous slots as its destruction would (both
  // signals are whole by then: the slots' destructors may use either). Assigning a signal to
  // itself changes nothing.
  signal& operator=(signal&& other) {
    if (this != &other) {
      signal previous(std::move(other));
      signal_impl_.swap(previous.signal_impl_);
      std::swap(combiner_, previous.combiner_);
    }
    return *this;
  }

  // Ungrouped: at the end of the back group (at = back) or the start of the front group.
  connection connect(const slot_type& s, connect_position at = back) {
    return connect_to(detail::stored_group(), s, at);
  }
  // Into the named group g, at its end (at = back) or its start (at = front).
  connection connect(const Group& g, const slot_type& s, connect_position at = back) {
    return connect_to(detail::stored_group(detail::group_key_compare<Group, GroupCompare>::named_group,
                                           std::make_shared<Group>(g)),
                      s, at);
  }

  // Breaks every slot of group g and removes the group (after the running emission, if any).
  void disconnect(const Group& g) {
    // The key only serves the lookup: it points at g without owning it, and allocates nothing.
    const std::shared_ptr<void> unowned(std::shared_ptr<void>(), const_cast<Group*>(&g));
    signal_impl_->disconnect(
        detail::stored_group(detail::group_key_compare<Group, GroupCompare>::named_group, unowned));
  }

  using detail::signal_base::disconnect_all_slots;
  using detail::signal_base::empty;
  using detail::signal_base::num_slots;

  result_type operator()(Args... args) { return emit(args...); }
  result_type operator()(Args... args) const { return emit(args...); }

  Combiner& combiner() { return *combiner_; }

 private:
  using arg_tuple = std::tuple<Args&...>;
  using call_iterator = detail::slot_call_iterator<R, slot_function_type, arg_tuple>;

  connection connect_to(const detail::stored_group& name, const slot_type& s, connect_position at) {
    if (!s.prepare_connection()) return connection();  // a tracked object is gone
    connection c = connect_slot(s.get_slot_function(), name, s.data_, at);
    call_iterator::note_function(c);
    return c;
  }

  // Only locals are used once the first slot runs: a slot may destroy this signal, whose state
  // then stays until the outermost emission ends. The notification holds the state without a
  // share (no reference counting per emission).
  result_type emit(Args&... args) const {
    detail::signal_base_impl* impl = signal_impl_.get();
    // Only the default combiner's walk and its optional twin use the call list.
    constexpr bool optional_last = std::is_same<Combiner, optional_last_value<R>>::value;
    constexpr bool walks_call_list = std::is_same<Combiner, last_value<R>>::value || optional_last;
    if constexpr (walks_call_list) call_iterator::prepare(*impl);
    const detail::call_notification notification(
        std::shared_ptr<detail::signal_base_impl>(std::shared_ptr<void>(), impl));
    arg_tuple arg_refs(args...);
    if constexpr (walks_call_list) {
      // The default combiner's walk without the iterator protocol: same calls, same order.
      if constexpr (std::is_void<R>::value) {
        call_iterator::call_each(*impl, arg_refs, [](detail::void_result) {});
      } else {
        std::optional<R> last;
        call_iterator::call_each(*impl, arg_refs, [&last](R&& value) { last.emplace(std::move(value)); });
        if constexpr (optional_last) {
          return last;
        } else {
          if (!last) throw no_slots_error();
          return std::move(*last);
        }
      }
    } else {
      Combiner& combine = *combiner_;
      detail::named_slot_map& slots = impl->slots();
      return combine(call_iterator(slots, arg_refs),
                     call_iterator(slots, arg_refs, typename call_iterator::end_tag()));
    }
  }

  // The combiner held by the state (its place there never changes).
  Combiner* combiner_;
};

}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_SIGNAL_HPP
