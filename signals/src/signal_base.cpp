#include "zorvic/signals/detail/signal_base.hpp"

#include <memory>

namespace zorvic {
namespace signals {
namespace detail {

namespace {

// Clears a flag on every way out of a scope.
struct clear_on_exit {
  bool& flag;
  ~clear_on_exit() { flag = false; }
};

}  // namespace

signal_base_impl::signal_base_impl(const group_compare_type& group_compare, const std::any& combiner)
    : emission_depth_(0),
      cleanup_pending_(false),
      suppress_erase_(false),
      slots_(group_compare),
      combiner_(combiner),
      call_list_stale_(false),
      call_list_limit_(0) {}

signal_base_impl::~signal_base_impl() {
  suppress_erase_ = true;
  combiner_.reset();
  // slots_ goes next: its controlling handles break every connection still stored; the
  // notifications free the position records and leave the map alone.
}

connection signal_base_impl::connect_slot(const std::any& slot, const stored_group& name,
                                          std::shared_ptr<slot_base::data_t> data, connect_position at) {
  connection& watch = data->watch_connection;
  // A slot whose connection is already broken (one of its objects is gone, or it was never made)
  // is not stored: attaching it would bring it back to life.
  if (!watch.connected()) {
    connection broken(watch);
    broken.set_controlling(false);
    return broken;
  }

  watch.set_controlling(false);
  // Until the slot is stored and attached, a failure breaks the connection (still with the
  // slot's no-op notification) and so unbinds its objects.
  scoped_connection guard(watch);
  call_list_changed();  // also when the insertion fails: it may leave a new, empty group
  // Room for the new pair in the call list, so that rebuilding it at the next emission takes no
  // memory. Not while emissions run: they may be walking the list.
  if (emission_depth_ == 0) call_list_.reserve(stored_pairs() + 1);
  std::unique_ptr<named_slot_map_iterator> position(new named_slot_map_iterator());
  *position = slots_.insert(name, watch, slot, at);
  if (!position->slot_valid_) return connection();  // no such position: the guard breaks it

  basic_connection* record = watch.link_.get();
  record->owner = this;
  record->owner_data = position.get();
  record->on_disconnect = &signal_base_impl::slot_disconnected;
  // From here on the map's handle breaks the connection when the pair goes or the signal dies.
  position.release()->dereference().connection.set_controlling(true);
  return guard.release();
}

void signal_base_impl::slot_disconnected(void* signal, void* position) {
  signal_base_impl* self = static_cast<signal_base_impl*>(signal);
  const std::unique_ptr<named_slot_map_iterator> record(static_cast<named_slot_map_iterator*>(position));
  if (self->suppress_erase_) return;
  if (self->emission_depth_ > 0) {
    self->cleanup_pending_ = true;  // the pair stays, broken, until the outermost emission ends
  } else {
    self->call_list_changed();
    self->slots_.erase(*record);  // its handle is already broken: this only removes the pair
  }
}

void signal_base_impl::disconnect_all_slots() {
  if (suppress_erase_) return;  // a disconnect-all or the destruction is under way
  if (emission_depth_ == 0) {
    suppress_erase_ = true;
    const clear_on_exit reset{suppress_erase_};
    call_list_changed();
    slots_.clear();
  } else {
    cleanup_pending_ = true;
    suppress_erase_ = true;
    const clear_on_exit reset{suppress_erase_};
    for (named_slot_map::iterator it = slots_.begin(), end = slots_.end(); it != end; ++it) {
      it->connection.disconnect();
    }
  }
}

void signal_base_impl::disconnect(const stored_group& name) {
  const group_map::iterator group = slots_.find_group(name);
  if (group == slots_.groups_.end()) return;
  if (emission_depth_ == 0) {
    // Every slot of the group is broken before any of its pairs goes: erasing a pair destroys its
    // function, which may break (and so erase) the pair the walk would visit next. No code of the
    // application runs while the flag is up; the pairs are destroyed after it, with the group.
    {
      suppress_erase_ = true;
      const clear_on_exit reset{suppress_erase_};
      for (connection_slot_pair& pair : group->second) pair.connection.disconnect();
    }
    call_list_changed();
    slots_.disconnect(name);  // nothing of the group is connected now: this removes it
    return;
  }
  cleanup_pending_ = true;
  for (connection_slot_pair& pair : group->second) pair.connection.disconnect();
}

bool signal_base_impl::empty() const {
  for (named_slot_map::iterator it = slots_.begin(), end = slots_.end(); it != end; ++it) {
    if (it->connection.connected()) return false;
  }
  return true;
}

std::size_t signal_base_impl::num_slots() const {
  std::size_t count = 0;
  for (named_slot_map::iterator it = slots_.begin(), end = slots_.end(); it != end; ++it) {
    if (it->connection.connected()) ++count;
  }
  return count;
}

void signal_base_impl::remove_disconnected_slots() const {
  call_list_changed();
  slots_.remove_disconnected_slots();
}

signal_base::signal_base(const group_compare_type& group_compare, const std::any& combiner)
    : signal_impl_(std::make_shared<signal_base_impl>(group_compare, combiner)) {}

signal_base::signal_base(signal_base&& other) : signal_impl_(other.signal_impl_->empty_twin()) {
  signal_impl_.swap(other.signal_impl_);
}

signal_base::~signal_base() {
  signal_base_impl* const impl = signal_impl_.get();
  if (impl->emission_depth_ > 0) {
    // Destroyed from one of its own slots: the running emissions still walk the state, which
    // keeps this share until the outermost of them ends.
    impl->cleanup_pending_ = true;
    impl->orphan_share_ = std::move(signal_impl_);
  }
}

connection signal_base::connect_slot(const std::any& slot, const stored_group& name,
                                     std::shared_ptr<slot_base::data_t> data, connect_position at) {
  return signal_impl_->connect_slot(slot, name, std::move(data), at);
}

void signal_base::disconnect_all_slots() {
  // Destroying a slot function may destroy this signal; the state must outlive the call.
  const std::shared_ptr<signal_base_impl> keep(signal_impl_);
  keep->disconnect_all_slots();
}

bool signal_base::empty() const { return signal_impl_->empty(); }

std::size_t signal_base::num_slots() const { return signal_impl_->num_slots(); }

}  // namespace detail
}  // namespace signals
}  // namespace zorvic
