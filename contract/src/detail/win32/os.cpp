// Windows: the event is an unnamed auto-reset kernel event.
#include <windows.h>

#include "detail/os.hpp"

namespace zorvic {
namespace contract {
namespace detail {
namespace os {

// The event object is its handle: event* is the HANDLE itself, never dereferenced.
namespace {

HANDLE handle(event* e) noexcept { return reinterpret_cast<HANDLE>(e); }

}  // namespace

event* create_event() noexcept {
  // Auto-reset (bManualReset false), not signalled, unnamed.
  return reinterpret_cast<event*>(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void close_event(event* e) noexcept { ::CloseHandle(handle(e)); }

void wait_event(event* e) noexcept { ::WaitForSingleObjectEx(handle(e), INFINITE, FALSE); }

void set_event(event* e) noexcept { ::SetEvent(handle(e)); }

calls current = {&create_event, &close_event, &wait_event, &set_event};

}  // namespace os
}  // namespace detail
}  // namespace contract
}  // namespace zorvic
