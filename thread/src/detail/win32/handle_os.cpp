// Windows: kernel handles and events, the performance counter and the system time as a
// FILETIME.
#include <windows.h>

#include "detail/handle_os.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"

namespace zorvic {
namespace detail {
namespace thread_os {

void close_handle(void* h) noexcept { ::CloseHandle(h); }

void* duplicate_handle(void* h) noexcept {
  // INVALID_HANDLE_VALUE equals the current process's pseudo handle, so DuplicateHandle would
  // accept it and return a real process handle.
  if (!win32::is_valid_handle(h)) return nullptr;
  HANDLE copy = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  // DUPLICATE_SAME_ACCESS makes the system ignore the access mask of 0.
  if (!::DuplicateHandle(process, h, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

void* create_event() noexcept { return ::CreateEventA(nullptr, TRUE, FALSE, nullptr); }

void set_event(void* h) noexcept { ::SetEvent(h); }

void reset_event(void* h) noexcept { ::ResetEvent(h); }

bool query_frequency(std::int64_t* frequency) noexcept {
  LARGE_INTEGER f;
  if (!::QueryPerformanceFrequency(&f)) return false;
  *frequency = f.QuadPart;
  return true;
}

// Gives raw ticks: at a frequency of 10000000, a count of 25000000 means 2.5 seconds.
bool query_counter(std::int64_t* counter) noexcept {
  LARGE_INTEGER c;
  if (!::QueryPerformanceCounter(&c)) return false;
  *counter = c.QuadPart;
  return true;
}

std::uint64_t system_time_as_file_time() noexcept {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  // Widening comes first because shifting a 32-bit DWORD by 32 is undefined; high 1 and low 5 give
  // 4294967301.
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Entries are matched by position; close_handle, set_event and reset_event share one type, so
// swapping them would still compile.
handle_calls current_handle_calls = {
    &close_handle, &duplicate_handle, &create_event,  &set_event,
    &reset_event,  &query_frequency,  &query_counter, &system_time_as_file_time};

}  // namespace thread_os
}  // namespace detail
}  // namespace zorvic
