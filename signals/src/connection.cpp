#include "zorvic/signals/connection.hpp"

#include <functional>
#include <utility>

namespace zorvic {
namespace signals {

connection::connection() : controlling_(false) {}

connection::connection(const connection& other) : link_(other.link_), controlling_(other.controlling_) {}

connection::~connection() {
  if (controlling_) disconnect();
}

connection& connection::operator=(const connection& other) {
  // The copy below would otherwise become the only controlling holder of the old value (the
  // same record) and break it.
  if (this == &other) return *this;
  connection previous(other);
  swap(previous);
  return *this;  // previous now holds the old value and breaks it if it was controlling
}

void connection::block(bool should_block) {
  if (link_) link_->blocked = should_block;
}

void connection::unblock() { block(false); }

void connection::disconnect() const {
  if (!connected()) return;
  // A notification may drop every other handle; this share keeps the record alive meanwhile.
  const std::shared_ptr<detail::basic_connection> keep(link_);
  const auto notify = keep->on_disconnect;
  keep->on_disconnect = nullptr;  // from here on a nested disconnect() does nothing
  // The bound objects first: their notifications run no code of the application, whereas the
  // owner's may destroy the slot function, and with it an object that this slot tracks (a slot
  // that owns its tracked object); that object must have been unbound by then.
  for (const detail::bound_object& b : keep->bound_objects) b.on_disconnect(b.object, b.object_data);
  notify(keep->owner, keep->owner_data);
}

bool connection::operator==(const connection& other) const { return link_ == other.link_; }

bool connection::operator<(const connection& other) const {
  return std::less<detail::basic_connection*>()(link_.get(), other.link_.get());
}

void connection::swap(connection& other) {
  link_.swap(other.link_);
  std::swap(controlling_, other.controlling_);
}

void connection::set_controlling(bool control) { controlling_ = control; }

std::shared_ptr<detail::basic_connection> connection::get_connection() const { return link_; }

void connection::reset(detail::basic_connection* record) { link_.reset(record); }

void connection::add_bound_object(const detail::bound_object& binding) {
  link_->bound_objects.push_back(binding);
}

scoped_connection::scoped_connection() : released_(false) {}

scoped_connection::scoped_connection(const connection& other) : connection(other), released_(false) {}

scoped_connection::scoped_connection(const scoped_connection& other)
    : connection(other), released_(other.released_) {}

scoped_connection::scoped_connection(scoped_connection&& other) noexcept : released_(other.released_) {
  connection::swap(other);  // this was empty and not controlling: other ends so
  other.released_ = true;
}

scoped_connection::~scoped_connection() {
  if (!released_) disconnect();
}

connection scoped_connection::release() {
  released_ = true;
  return connection(*this);
}

scoped_connection& scoped_connection::operator=(const connection& other) {
  if (static_cast<const connection*>(this) == &other) return *this;
  scoped_connection previous(other);
  swap(previous);
  return *this;
}

scoped_connection& scoped_connection::operator=(const scoped_connection& other) {
  if (this == &other) return *this;
  scoped_connection previous(other);
  swap(previous);
  return *this;
}

// Breaking the previous value is what the destructor does: nothing in it throws.
scoped_connection& scoped_connection::operator=(scoped_connection&& other) noexcept {
  if (this == &other) return *this;
  scoped_connection previous(std::move(other));
  swap(previous);
  return *this;
}

void scoped_connection::swap(scoped_connection& other) {
  connection::swap(other);
  std::swap(released_, other.released_);
}

}  // namespace signals
}  // namespace zorvic
