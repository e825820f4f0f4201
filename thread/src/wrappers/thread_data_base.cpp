/*
 * Sets up a thread's record and collects the work owed when that thread ends. The two
 * at_thread_exit methods only append to lists, which run_exit_tasks() in thread_start.cpp works
 * through and clears on the ending thread. interrupt() does no more than set the record's
 * interruption event.
 */
#include "zorvic/thread/detail/thread_data_base.hpp"

#include "detail/handle_os.hpp"
#include "zorvic/thread_exception.hpp"

namespace zorvic {
namespace detail {

namespace {
// The interruption event, or thread_resource_error (11): the members before it are then
// destroyed by the constructor's unwinding.
void* new_interruption_event() {
  void* event = thread_os::current_handle_calls.create_event();
  if (event == nullptr) throw thread_resource_error();
  return event;
}
}  // namespace

// The count starts at 0, so whoever takes the new record must add its own reference.
thread_data_base::thread_data_base()
    : ref_count(0),
      thread_handle(),
      os_thread(0),
      os_joinable(0),
      storage_map(),
      exit_notifications(),
      exit_ready_states(),
      interruption_event(new_interruption_event()),
      interruptible(true) {}

void thread_data_base::interrupt() { thread_os::current_handle_calls.set_event(interruption_event); }

// The ending thread unlocks m before it notifies cv, so it must hold m by then. Only the pointers
// are stored: both objects must still exist at that point.
void thread_data_base::notify_all_at_thread_exit(std::condition_variable* cv, std::mutex* m) {
  exit_notifications.emplace_back(cv, m);
}

// The stored shared_ptr keeps the state alive until make_ready() has been called on it.
void thread_data_base::make_ready_at_thread_exit(std::shared_ptr<shared_state_base> state) {
  exit_ready_states.push_back(std::move(state));
}

}  // namespace detail
}  // namespace zorvic
