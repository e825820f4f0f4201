// Linux: the event is a futex word, 1 while signalled.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "detail/os.hpp"

namespace zorvic {
namespace contract {
namespace detail {
namespace os {

struct event {
  std::atomic<std::uint32_t> signalled{0};
};

namespace {

// The kernel reads the futex as a plain aligned 32-bit int.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word must be a lock-free 32-bit atomic");

std::uint32_t* futex_word(event* e) noexcept { return reinterpret_cast<std::uint32_t*>(&e->signalled); }

}  // namespace

event* create_event() noexcept { return new (std::nothrow) event; }

void close_event(event* e) noexcept { delete e; }

void wait_event(event* e) noexcept {
  // Sleeps only while the word is 0; a set between the exchange and the sleep makes the kernel
  // return at once.
  while (e->signalled.exchange(0, std::memory_order_acquire) == 0)
    ::syscall(SYS_futex, futex_word(e), FUTEX_WAIT_PRIVATE, 0u, nullptr, nullptr, 0u);
}

void set_event(event* e) noexcept {
  if (e->signalled.exchange(1, std::memory_order_release) == 0)
    ::syscall(SYS_futex, futex_word(e), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0u);
}

calls current = {&create_event, &close_event, &wait_event, &set_event};

}  // namespace os
}  // namespace detail
}  // namespace contract
}  // namespace zorvic
