#include "zorvic/signals/detail/slot_base.hpp"

#include <optional>

#include "zorvic/signals/trackable.hpp"

namespace zorvic {
namespace signals {
namespace detail {

slot_base::data_t::data_t() = default;
slot_base::data_t::~data_t() = default;

slot_base::slot_base() = default;
slot_base::slot_base(const slot_base& other) = default;
slot_base& slot_base::operator=(const slot_base& other) = default;
slot_base::~slot_base() = default;

std::shared_ptr<slot_base::data_t> slot_base::get_data() const { return data_; }

std::vector<const trackable*>& slot_base::get_bound_objects() const { return data_->bound_objects; }

bool slot_base::is_active() const { return data_ && data_->watch_connection.connected(); }

void slot_base::bound_object_destructed(void*, void*) {}

void slot_base::create_connection() {
  // One allocation for the record and its share count, so that an emission walking the
  // records of neighbouring slots touches fewer cache lines.
  std::shared_ptr<basic_connection> record = std::make_shared<basic_connection>();
  record->owner = this;
  record->owner_data = nullptr;
  record->on_disconnect = &slot_base::bound_object_destructed;
  record->blocked = false;
  // A previous record is released, not broken, and must not make the guard below controlling.
  data_->watch_connection.set_controlling(false);
  data_->watch_connection.link_ = std::move(record);

  // Until the end, a failure breaks the new connection, which unbinds what is bound so far.
  // Without bound objects nothing below can fail, and the guard is not needed.
  std::optional<scoped_connection> guard;
  if (!data_->bound_objects.empty()) guard.emplace(data_->watch_connection);
  for (const trackable* object : data_->bound_objects) {
    bound_object binding;
    object->signal_connected(data_->watch_connection, binding);
    // If recording the binding fails, the object must not keep a handle to it.
    struct unbind_on_failure {
      bound_object* binding;
      ~unbind_on_failure() {
        if (binding) binding->on_disconnect(binding->object, binding->object_data);
      }
    } unbind{&binding};
    data_->watch_connection.add_bound_object(binding);
    unbind.binding = nullptr;
  }
  if (guard) guard->release();

  // The last copy of the slot's data breaks the connection, until a signal takes it over.
  data_->watch_connection.set_controlling(true);
}

}  // namespace detail
}  // namespace signals
}  // namespace zorvic
