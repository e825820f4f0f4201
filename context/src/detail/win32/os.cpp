// Windows: the page size from GetSystemInfo; the once-initialisation's event is a named
// manual-reset event, one per flag and process.
#include <windows.h>

#include "detail/os.hpp"
#include "detail/win32/once_event_name.hpp"

namespace zorvic {
namespace context {
namespace detail {
namespace os {

namespace {
// SYNCHRONIZE | EVENT_MODIFY_STATE: enough to wait on, set and reset the event.
constexpr DWORD once_event_access = 0x100002;
}  // namespace

std::size_t page_size() noexcept {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

void* open_event(const once_flag* flag) noexcept {
  char name[once_event_name_size + 1];
  once_event_name(flag, ::GetCurrentProcessId(), name);
  return ::OpenEventA(once_event_access, FALSE, name);
}

void* create_event(const once_flag* flag) noexcept {
  char name[once_event_name_size + 1];
  once_event_name(flag, ::GetCurrentProcessId(), name);
  return ::CreateEventA(nullptr, TRUE, FALSE, name);
}

void reset_event(void* event) noexcept { ::ResetEvent(event); }

void set_event(void* event) noexcept { ::SetEvent(event); }

void wait_event(void* event, const once_flag*) noexcept { ::WaitForSingleObjectEx(event, INFINITE, FALSE); }

void close_event(void* event) noexcept { ::CloseHandle(event); }

calls current = {&page_size, &open_event, &create_event, &reset_event, &set_event, &wait_event, &close_event};

}  // namespace os
}  // namespace detail
}  // namespace context
}  // namespace zorvic
