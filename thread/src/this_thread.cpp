// The calling thread: its id, yielding, and the interruptible wait.
#include "detail/handle_os.hpp"
#include "detail/thread_os.hpp"
#include "this_thread_record.hpp"
#include "zorvic/thread/thread.hpp"

namespace zorvic {

namespace detail {

namespace {
thread_local thread_data_base* this_thread_record = nullptr;
}  // namespace

thread_data_base* get_current_thread_data() noexcept { return this_thread_record; }

void set_current_thread_data(thread_data_base* record) noexcept { this_thread_record = record; }

}  // namespace detail

namespace this_thread {

thread::id get_id() noexcept {
  return thread::id(detail::thread_os::current_thread_calls.current_thread_id());
}

void yield() noexcept { detail::thread_os::current_thread_calls.yield(); }

bool interruptible_wait(void* handle, const detail::mono_platform_timepoint& deadline) {
  // The interruption event goes first so that it wins over a handle set at the same time.
  void* handles[2];
  std::size_t count = 0;
  int interruption = -1;
  detail::thread_data_base* self = detail::this_thread_record;
  if (self != nullptr && self->interruptible && detail::win32::is_valid_handle(self->interruption_event)) {
    interruption = static_cast<int>(count);
    handles[count++] = self->interruption_event;
  }
  int object = -1;
  if (detail::win32::is_valid_handle(handle)) {
    object = static_cast<int>(count);
    handles[count++] = handle;
  }
  const int signalled = detail::thread_os::current_thread_calls.wait_any(handles, count, deadline.get());
  if (signalled == interruption && interruption >= 0) {
    detail::thread_os::current_handle_calls.reset_event(self->interruption_event);  // the request is consumed
    throw thread_interrupted();
  }
  return signalled == object && object >= 0;
}

}  // namespace this_thread
}  // namespace zorvic
