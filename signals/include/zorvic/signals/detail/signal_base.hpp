// The signal core: the shared state of a signal, the object a signal contains, and the guard that
// marks an emission in progress.
//
// While emission_depth_ > 0 no pair and no group leaves the map, whatever is disconnected, so
// the iterators of running emissions stay valid; the broken slots are removed when the outermost
// emission ends.
#ifndef ZORVIC_SIGNALS_DETAIL_SIGNAL_BASE_HPP
#define ZORVIC_SIGNALS_DETAIL_SIGNAL_BASE_HPP

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zorvic/signals/config.hpp"
#include "zorvic/signals/connection.hpp"
#include "zorvic/signals/detail/named_slot_map.hpp"
#include "zorvic/signals/detail/slot_base.hpp"

namespace zorvic {
namespace signals {
namespace detail {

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

  void remove_disconnected_slots() const;

  std::int32_t emission_depth_;  // live call_notification guards
  bool cleanup_pending_;         // a slot broke during an emission
  bool suppress_erase_;          // notifications leave the map alone
  mutable named_slot_map slots_;
  std::any combiner_;  // kept for the front end
};

// What a signal contains: a share of its state. Emissions hold shares too, so the state of a
// signal destroyed from one of its own slots outlives that emission.
class ZORVIC_SIGNALS_DECL signal_base {
 public:
  signal_base(const group_compare_type& group_compare, const std::any& combiner);
  signal_base(const signal_base&) = delete;
  signal_base& operator=(const signal_base&) = delete;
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
// removes the slots broken meanwhile.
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
  if (--impl.emission_depth_ == 0 && impl.cleanup_pending_) {
    impl.remove_disconnected_slots();
    impl.cleanup_pending_ = false;
  }
}

}  // namespace detail
}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_DETAIL_SIGNAL_BASE_HPP
