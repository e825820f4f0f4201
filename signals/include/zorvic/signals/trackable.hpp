// trackable: a base class for objects that slots are bound to. Destroying (or assigning to) such
// an object breaks every connection it is bound into.
#ifndef ZORVIC_SIGNALS_TRACKABLE_HPP
#define ZORVIC_SIGNALS_TRACKABLE_HPP

#include <list>

#include "zorvic/signals/config.hpp"
#include "zorvic/signals/connection.hpp"

namespace zorvic {
namespace signals {

class ZORVIC_SIGNALS_DECL trackable {
 protected:
  trackable();
  // A copy is bound to nothing.
  trackable(const trackable& other);
  // Breaks every connection of this object; copies nothing.
  trackable& operator=(const trackable& other);
  ~trackable();

 private:
  friend class detail::slot_base;

  using connection_list = std::list<connection>;

  // Stores a controlling copy of c and fills binding so that breaking c erases that copy.
  void signal_connected(connection c, detail::bound_object& binding) const;
  static void signal_disconnected(void* object, void* object_data);

  // One controlling handle per connection this object is bound into.
  mutable connection_list connections_;
  // Set while the object is destroyed or assigned to: notifications leave connections_ alone.
  mutable bool destroying_;
};

}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_TRACKABLE_HPP
