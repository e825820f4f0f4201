// The record's destructor: zorvic_thread attaches nothing to a record beyond its members (the
// "thread ended" event is thread_handle, closed with it), and a record only dies once its thread
// has been joined or detached and has finished.
#include "zorvic/thread/detail/thread_data_base.hpp"

namespace zorvic {
namespace detail {

thread_data_base::~thread_data_base() = default;

shared_state_base::~shared_state_base() = default;

}  // namespace detail
}  // namespace zorvic
