// The process-wide handler slots and the checking flag, each with its mutex; made on first use.
#ifndef ZORVIC_CONTRACT_SRC_DETAIL_SLOTS_HPP
#define ZORVIC_CONTRACT_SRC_DETAIL_SLOTS_HPP

#include "detail/mutex.hpp"
#include "zorvic/contract/failure.hpp"

namespace zorvic {
namespace contract {
namespace detail {

enum class slot_id { check, pre, post, except, old, entry_inv, exit_inv };

template <class Handler>
struct slot {
  mutex lock;
  Handler handler;
};

slot<check_failure>& check_slot();
// pre: id is not slot_id::check.
slot<from_failure>& from_slot(slot_id id);

// The mutex of a slot, for white-box tests.
mutex& slot_mutex(slot_id id);

struct checking_flag {
  mutex lock;
  bool value = false;
};
checking_flag& checking_state();

}  // namespace detail
}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_SRC_DETAIL_SLOTS_HPP
