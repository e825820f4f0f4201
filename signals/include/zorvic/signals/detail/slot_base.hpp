// slot_base: the part of a slot that all its copies share: the trackable objects the slot's
// function refers to and the connection made for it.
#ifndef ZORVIC_SIGNALS_DETAIL_SLOT_BASE_HPP
#define ZORVIC_SIGNALS_DETAIL_SLOT_BASE_HPP

#include <memory>
#include <vector>

#include "zorvic/signals/config.hpp"
#include "zorvic/signals/connection.hpp"

namespace zorvic {
namespace signals {

class trackable;

namespace detail {

class ZORVIC_SIGNALS_DECL slot_base {
 public:
  struct ZORVIC_SIGNALS_DECL data_t {
    data_t();
    ~data_t();

    // Filled by the front end before create_connection().
    std::vector<const trackable*> bound_objects;
    // The connection made for the slot; controlling from create_connection() until a signal
    // takes the slot over.
    connection watch_connection;
  };

  slot_base();
  slot_base(const slot_base& other);
  slot_base& operator=(const slot_base& other);
  ~slot_base();

  std::shared_ptr<data_t> get_data() const;
  std::vector<const trackable*>& get_bound_objects() const;

  // The watch connection is connected: every bound object still exists and nobody broke it.
  // False for a slot without data (a default-constructed one).
  bool is_active() const;

 protected:
  // Makes a fresh connection for the slot and binds it into every bound object; a failure part
  // way breaks the new connection, which unbinds the objects bound so far.
  void create_connection();

  // The record of the watch connection (null before the first create_connection()).
  basic_connection* watch_record() const { return data_->watch_connection.link_.get(); }

  std::shared_ptr<data_t> data_;

 private:
  // The on_disconnect of a connection not yet attached to a signal: nothing to do.
  static void bound_object_destructed(void* owner, void* owner_data);
};

}  // namespace detail
}  // namespace signals
}  // namespace zorvic

#endif  // ZORVIC_SIGNALS_DETAIL_SLOT_BASE_HPP
