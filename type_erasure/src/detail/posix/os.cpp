// Linux: futexes on the lock's words; the kernel keeps the queues, so a queue holds nothing.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "detail/os.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace os {

// The kernel reads the futex as a plain aligned 32-bit int.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word must be a lock-free 32-bit atomic");

struct queue {};

namespace {

queue the_queue;

}  // namespace

queue* make_queue() noexcept { return &the_queue; }

void close_queue(queue*) noexcept {}

void wait(queue*, std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0u);
}

void wake_all(queue*, std::atomic<std::uint32_t>& word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
            0u);
}

calls current = {&make_queue, &close_queue};

}  // namespace os
}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic
