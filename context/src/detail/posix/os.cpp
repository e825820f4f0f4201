// Linux: the page size from sysconf, waiting through a process-private futex on the word itself
// (there are no named kernel events to open by name).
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

std::size_t page_size() noexcept {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;  // sysconf cannot fail for this name
}

void wait(const std::atomic<std::uint32_t>* word, std::uint32_t expected) noexcept {
  // EAGAIN (the word already differs), EINTR and spurious returns all go back to the caller's
  // loop, which re-reads the word.
  ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

void wake_all(const std::atomic<std::uint32_t>* word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

calls current = {&page_size, &wait, &wake_all};

}  // namespace os
}  // namespace detail
}  // namespace context
}  // namespace zorvic
