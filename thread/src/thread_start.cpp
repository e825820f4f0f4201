// Starting a thread and the life of the running thread.
//
// A started thread holds one count of its record from start_thread_noexcept() until the very
// end of run_thread(), so the record outlives every use the thread makes of it, whether its
// handle is joined, detached or destroyed meanwhile.
#include "detail/handle_os.hpp"
#include "detail/thread_os.hpp"
#include "this_thread_record.hpp"
#include "zorvic/thread/thread.hpp"

namespace zorvic {

namespace {

// Runs what the ending thread owes its record, in the order it was asked for: the
// notifications, then the results.
void run_exit_tasks(detail::thread_data_base& record) noexcept {
  for (auto& [cv, m] : record.exit_notifications) {
    m->unlock();
    cv->notify_all();
  }
  record.exit_notifications.clear();
  for (auto& state : record.exit_ready_states) state->make_ready();
  record.exit_ready_states.clear();
}

}  // namespace

namespace detail {
namespace thread_os {

void run_thread(void* p) noexcept {
  auto* record = static_cast<thread_data_base*>(p);
  set_current_thread_data(record);
  try {
    record->run();
  } catch (const thread_interrupted&) {
    // An interruption that reaches the thread's function ends the thread quietly; any other
    // exception reaches this noexcept function's boundary and terminates.
  }
  run_exit_tasks(*record);
  set_current_thread_data(nullptr);
  current_handle_calls.set_event(record->thread_handle);  // joiners may proceed
  release_thread_data(record);
}

}  // namespace thread_os
}  // namespace detail

bool thread::start_thread_noexcept() { return start_thread_noexcept(thread_attributes()); }

bool thread::start_thread_noexcept(const thread_attributes& attributes) {
  detail::thread_data_base* record = thread_record_.get();
  if (record == nullptr || record->os_joinable) return false;
  void* ended = detail::thread_os::current_handle_calls.create_event();
  if (ended == nullptr) return false;
  record->thread_handle = ended;
  detail::add_thread_data_ref(record);  // the running thread's count
  std::uintptr_t id = 0;
  if (!detail::thread_os::current_thread_calls.start_thread(&id, attributes.get_stack_size(), record)) {
    record->ref_count.fetch_sub(1, std::memory_order_relaxed);  // the handle still holds one
    record->thread_handle = nullptr;                            // closes the event
    return false;
  }
  record->os_thread = id;
  record->os_joinable = 1;
  return true;
}

}  // namespace zorvic
