// The record of the thread running now (null in threads zorvic_thread did not start).
#ifndef ZORVIC_THREAD_SRC_THIS_THREAD_RECORD_HPP
#define ZORVIC_THREAD_SRC_THIS_THREAD_RECORD_HPP

#include "zorvic/thread/detail/thread_data_base.hpp"

namespace zorvic {
namespace detail {

extern thread_local thread_data_base* this_thread_record;

}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_SRC_THIS_THREAD_RECORD_HPP
