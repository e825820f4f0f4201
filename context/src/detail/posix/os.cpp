// Linux: the page size from sysconf; the once-initialisation's event is the flag's status word,
// slept on through a process-private futex (there are no named kernel events to open by name).
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "detail/os.hpp"

namespace zorvic {
namespace context {
namespace detail {
namespace os {

// The futex is the 32-bit integer inside the atomic object.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word must be a plain lock-free 32-bit integer");

namespace {
const std::uint32_t* futex_word(const void* event) noexcept {
  return reinterpret_cast<const std::uint32_t*>(&static_cast<const once_flag*>(event)->status);
}
}  // namespace

std::size_t page_size() noexcept {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;  // sysconf cannot fail for this name
}

// Somebody may sleep on the word only once a second thread has counted itself in.
void* open_event(const once_flag* flag) noexcept {
  return flag->count.load(std::memory_order_seq_cst) > 1 ? const_cast<once_flag*>(flag) : nullptr;
}

void* create_event(const once_flag* flag) noexcept { return const_cast<once_flag*>(flag); }

// A futex keeps no state of its own: sleepers go by the status word alone.
void reset_event(void*) noexcept {}

void set_event(void* event) noexcept {
  ::syscall(SYS_futex, futex_word(event), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void wait_event(void* event, const once_flag*) noexcept {
  // EAGAIN (the word no longer reads running), EINTR and spurious returns all go back to the
  // caller's loop, which looks at the flag again.
  ::syscall(SYS_futex, futex_word(event), FUTEX_WAIT_PRIVATE, once_running, nullptr, nullptr, 0);
}

void close_event(void*) noexcept {}

calls current = {&page_size, &open_event, &create_event, &reset_event, &set_event, &wait_event, &close_event};

}  // namespace os
}  // namespace detail
}  // namespace context
}  // namespace zorvic
