#include "zorvic/signals/trackable.hpp"

#include <iterator>
#include <memory>

namespace zorvic {
namespace signals {

namespace {

// Breaks every connection of list one handle at a time, after detaching all of them, so that
// the notifications (which find destroying set) never see a half-destroyed list.
void break_all(std::list<connection>& list) {
  std::list<connection> detached;
  detached.swap(list);
  while (!detached.empty()) detached.pop_front();
}

}  // namespace

trackable::trackable() : destroying_(false) {}

trackable::trackable(const trackable&) : destroying_(false) {}

trackable& trackable::operator=(const trackable&) {
  destroying_ = true;
  break_all(connections_);
  destroying_ = false;
  return *this;
}

trackable::~trackable() {
  destroying_ = true;
  break_all(connections_);
}

void trackable::signal_connected(connection c, detail::bound_object& binding) const {
  // The record first: once the handle is stored, nothing may throw.
  std::unique_ptr<connection_list::iterator> position(new connection_list::iterator());
  connections_.push_back(c);
  connections_.back().set_controlling(true);
  *position = std::prev(connections_.end());
  binding.object = const_cast<trackable*>(this);
  binding.object_data = position.release();
  binding.on_disconnect = &trackable::signal_disconnected;
}

void trackable::signal_disconnected(void* object, void* object_data) {
  trackable* self = static_cast<trackable*>(object);
  auto* position = static_cast<connection_list::iterator*>(object_data);
  // The stored handle is controlling, but its connection is already broken: erasing it does
  // nothing further.
  if (!self->destroying_) self->connections_.erase(*position);
  delete position;
}

}  // namespace signals
}  // namespace zorvic
