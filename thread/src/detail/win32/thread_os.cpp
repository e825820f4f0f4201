// Windows: threads of the C runtime (_beginthreadex, so that the runtime's per-thread data is
// set up and freed), identified by their thread identifiers; waits are WaitForMultipleObjectsEx
// timed against the performance counter.
//
// A thread's handle stays open, in a table keyed by its identifier, until the thread is joined
// or detached: while a handle is open the system does not give the identifier to another
// thread, so an identifier names one thread for as long as a record can ask for it.
#include <process.h>
#include <windows.h>

#include <climits>
#include <new>
#include <unordered_map>

#include "detail/thread_os.hpp"

namespace zorvic {
namespace detail {
namespace thread_os {

namespace {

// The handles of the started threads not yet joined or detached.
class thread_table {
 public:
  // post: true and `h` recorded under `id`, or false (no memory) and nothing recorded.
  bool add(std::uintptr_t id, HANDLE h) noexcept {
    ::AcquireSRWLockExclusive(&lock_);
    bool added = true;
    try {
      handles_[id] = h;
    } catch (const std::bad_alloc&) {
      added = false;
    }
    ::ReleaseSRWLockExclusive(&lock_);
    return added;
  }
  // post: the handle recorded under `id`, no longer recorded; null when there is none.
  HANDLE take(std::uintptr_t id) noexcept {
    ::AcquireSRWLockExclusive(&lock_);
    HANDLE h = nullptr;
    const auto found = handles_.find(id);
    if (found != handles_.end()) {
      h = found->second;
      handles_.erase(found);
    }
    ::ReleaseSRWLockExclusive(&lock_);
    return h;
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::unordered_map<std::uintptr_t, HANDLE> handles_;
};

// Never destroyed: detached threads may still end after static destruction began.
thread_table& table() noexcept {
  static thread_table* const instance = new thread_table;
  return *instance;
}

unsigned __stdcall win32_thread_entry(void* record) {
  run_thread(record);
  return 0;
}

std::int64_t monotonic_ns() noexcept {
  LARGE_INTEGER frequency, counter;
  ::QueryPerformanceFrequency(&frequency);  // cannot fail since Windows XP
  ::QueryPerformanceCounter(&counter);
  const std::int64_t seconds = counter.QuadPart / frequency.QuadPart;
  const std::int64_t rest = counter.QuadPart % frequency.QuadPart;
  return seconds * 1000000000 + rest * 1000000000 / frequency.QuadPart;
}

// Milliseconds to wait for `deadline`, rounded up so that a wait never ends early; INFINITE is
// never produced for a finite deadline (it is the largest DWORD).
DWORD wait_timeout(std::int64_t deadline) noexcept {
  if (deadline == INT64_MAX) return INFINITE;
  const std::int64_t left = deadline - monotonic_ns();
  if (left <= 0) return 0;
  const std::int64_t ms = (left + 999999) / 1000000;
  return ms >= static_cast<std::int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// post: whether a stack of `bytes` could fit in the process's address space at all (Wine
//       silently gives a smaller stack than asked for where Windows refuses).
bool stack_fits(std::size_t bytes) noexcept {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const auto low = reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress);
  const auto high = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress);
  return bytes <= high - low && bytes <= UINT_MAX;
}

}  // namespace

bool start_thread(std::uintptr_t* id, std::size_t stack_size, void* record) noexcept {
  if (!stack_fits(stack_size)) return false;
  // The size is the stack's reservation, as on the other systems; created suspended so that no
  // thread runs unless its handle is in the table.
  unsigned thread_id = 0;
  const std::uintptr_t started = ::_beginthreadex(
      nullptr, static_cast<unsigned>(stack_size), &win32_thread_entry, record,
      CREATE_SUSPENDED | (stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0), &thread_id);
  if (started == 0) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(started);
  if (!table().add(thread_id, h)) {
    ::TerminateThread(h, 0);  // it never ran a single instruction of its own
    ::CloseHandle(h);
    return false;
  }
  ::ResumeThread(h);
  *id = thread_id;
  return true;
}

void join_thread(std::uintptr_t id) noexcept {
  const HANDLE h = table().take(id);
  if (h == nullptr) return;
  ::WaitForSingleObjectEx(h, INFINITE, FALSE);
  ::CloseHandle(h);
}

void detach_thread(std::uintptr_t id) noexcept {
  const HANDLE h = table().take(id);
  if (h != nullptr) ::CloseHandle(h);
}

std::uintptr_t current_thread_id() noexcept { return ::GetCurrentThreadId(); }

void yield() noexcept { ::SwitchToThread(); }

int wait_any(void* const* handles, std::size_t count, std::int64_t deadline) noexcept {
  for (;;) {
    const DWORD timeout = wait_timeout(deadline);
    DWORD result;
    if (count == 0) {
      ::SleepEx(timeout, FALSE);
      result = WAIT_TIMEOUT;
    } else {
      result = ::WaitForMultipleObjectsEx(static_cast<DWORD>(count), handles, FALSE, timeout, FALSE);
    }
    if (result < WAIT_OBJECT_0 + count) return static_cast<int>(result - WAIT_OBJECT_0);
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
      return static_cast<int>(result - WAIT_ABANDONED_0);
    if (result != WAIT_TIMEOUT) return -1;
    // The wait counts whole milliseconds of its own clock: go round until the deadline passed.
    if (timeout == 0 || monotonic_ns() >= deadline) return static_cast<int>(count);
  }
}

thread_calls current_thread_calls = {&start_thread,      &join_thread, &detach_thread,
                                     &current_thread_id, &yield,       &wait_any};

}  // namespace thread_os
}  // namespace detail
}  // namespace zorvic
