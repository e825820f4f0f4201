// Connections: the shared record that ties one slot to one signal, and the handles that break it.
//
// A basic_connection is *connected* exactly while its on_disconnect is not null; breaking it is
// final. Every handle (connection, scoped_connection, the signal's stored handle, the handles that
// bound trackable objects keep) shares the record; a *controlling* handle breaks the connection
// when it is destroyed or overwritten.
#ifndef ZORVIC_SIGNALS_CONNECTION_HPP
#define ZORVIC_SIGNALS_CONNECTION_HPP

#include <list>
#include <memory>

#include "zorvic/signals/config.hpp"

namespace zorvic {
namespace signals {

// Where an ungrouped slot goes, or where a slot goes inside its group.
enum connect_position { back = 0, front = 1 };

class trackable;

namespace detail {

class slot_base;
class signal_base_impl;
template <class R, class SlotFunction, class ArgTuple>
class slot_call_iterator;

// One object whose destruction breaks a connection.
struct bound_object {
  void* object = nullptr;       // the bound trackable
  void* object_data = nullptr;  // heap record: this connection's entry in the object's list
  void (*on_disconnect)(void* object, void* object_data) = nullptr;
};

// The record all handles of one connection share.
//   connected  <=>  on_disconnect != nullptr
// owner/owner_data: the slot_base and null before connecting; the signal state and the heap
// record of the slot's position once the signal core has attached it.
struct basic_connection {
  void* owner = nullptr;
  void* owner_data = nullptr;
  void (*on_disconnect)(void* owner, void* owner_data) = nullptr;
  bool blocked = false;
  std::list<bound_object> bound_objects;  // in the order they were bound
};

}  // namespace detail

class ZORVIC_SIGNALS_DECL connection {
 public:
  connection();
  connection(const connection& other);
  ~connection();

  // Copy-and-swap: a controlling handle that is overwritten breaks the connection it held.
  // Assigning a handle to itself changes nothing.
  connection& operator=(const connection& other);

  ZORVIC_SIGNALS_INLINE_DECL bool connected() const;
  // True unless the handle is connected and its blocked flag is clear.
  ZORVIC_SIGNALS_INLINE_DECL bool blocked() const;
  // On a handle with no record these do nothing.
  void block(bool should_block = true);
  void unblock();

  // Breaks the connection once: every bound object is told in order, then the owner.
  void disconnect() const;

  bool operator==(const connection& other) const;
  bool operator<(const connection& other) const;
  bool operator!=(const connection& other) const { return !(*this == other); }

  void swap(connection& other);
  void set_controlling(bool control = true);
  std::shared_ptr<detail::basic_connection> get_connection() const;

 private:
  friend class detail::slot_base;
  friend class detail::signal_base_impl;
  friend class trackable;
  // The emission loop reads the record of a stored handle directly: it always has one.
  template <class R, class SlotFunction, class ArgTuple>
  friend class detail::slot_call_iterator;

  // Takes ownership of a new record; the previous one is released, not disconnected.
  void reset(detail::basic_connection* record);
  void add_bound_object(const detail::bound_object& binding);

  std::shared_ptr<detail::basic_connection> link_;
  bool controlling_;
};

inline bool connection::connected() const { return link_ != nullptr && link_->on_disconnect != nullptr; }

inline bool connection::blocked() const { return !connected() || link_->blocked; }

inline void swap(connection& a, connection& b) { a.swap(b); }

// A handle that breaks its connection when it goes away, unless released.
//
// Moving hands the duty over: the target takes the link, the controlling and the released flags,
// and the source ends empty and released, so that its destruction breaks nothing. Containers of
// scoped connections therefore grow and shrink without breaking what they hold.
class ZORVIC_SIGNALS_DECL scoped_connection : public connection {
 public:
  scoped_connection();
  scoped_connection(const connection& other);
  scoped_connection(const scoped_connection& other);
  scoped_connection(scoped_connection&& other) noexcept;
  ~scoped_connection();

  // Stops this handle from breaking the connection; returns a plain copy (same controlling flag).
  connection release();

  // Each breaks the previous value unless it was released; assigning a handle to itself
  // changes nothing.
  scoped_connection& operator=(const connection& other);
  scoped_connection& operator=(const scoped_connection& other);
  scoped_connection& operator=(scoped_connection&& other) noexcept;

  void swap(scoped_connection& other);

 private:
  bool released_;
};

inline void swap(scoped_connection& a, scoped_connection& b) { a.swap(b); }

}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_CONNECTION_HPP
