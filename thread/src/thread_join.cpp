// Joining and detaching through a handle, and thread ids. A handle that joined or detached its
// thread drops its record, so it is empty afterwards.
#include "detail/handle_os.hpp"
#include "detail/thread_os.hpp"
#include "zorvic/thread/thread.hpp"

namespace zorvic {

namespace {
using detail::thread_os::current_thread_calls;

// pre: record->os_joinable. post: the thread has ended and is released.
void join_ended(detail::thread_data_base* record) noexcept {
  current_thread_calls.join_thread(record->os_thread);
  record->os_joinable = 0;
}
}  // namespace

thread::id thread::get_id() const noexcept {
  const detail::thread_data_base* record = thread_record_.get();
  return record ? id(record->os_thread) : id();
}

bool thread::join_noexcept() {
  detail::thread_data_base* record = thread_record_.get();
  if (record == nullptr || !record->os_joinable) return false;
  join_ended(record);
  thread_record_.reset();
  return true;
}

bool thread::do_try_join_until_noexcept(const detail::mono_platform_timepoint& deadline, bool& joined) {
  detail::thread_data_base* record = thread_record_.get();
  if (record == nullptr || !record->os_joinable) return false;
  void* const ended[1] = {record->thread_handle};
  const int signalled = current_thread_calls.wait_any(ended, 1, deadline.get());
  if (signalled < 0) return false;
  joined = signalled == 0;
  if (joined) {
    join_ended(record);
    thread_record_.reset();
  }
  return true;
}

void thread::detach() {
  detail::thread_data_base* record = thread_record_.get();
  if (record == nullptr) return;
  if (record->os_joinable) {
    current_thread_calls.detach_thread(record->os_thread);
    record->os_joinable = 0;
  }
  thread_record_.reset();
}

}  // namespace zorvic
