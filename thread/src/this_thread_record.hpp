// The record of the thread running now (null in threads zorvic_thread did not start). The
// thread-local variable itself lives in this_thread.cpp only; other sources go through these.
#ifndef ZORVIC_THREAD_SRC_THIS_THREAD_RECORD_HPP
#define ZORVIC_THREAD_SRC_THIS_THREAD_RECORD_HPP

#include "zorvic/thread/detail/thread_data_base.hpp"

namespace zorvic {
namespace detail {

// post: get_current_thread_data() == record on the calling thread.
void set_current_thread_data(thread_data_base* record) noexcept;

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_SRC_THIS_THREAD_RECORD_HPP
