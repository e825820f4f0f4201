#include "detail/once.hpp"

#include "detail/os.hpp"

namespace zorvic {
namespace context {
namespace detail {

// Why no waiter is ever left asleep: the runner publishes completion (exchange) before it reads
// count, and a waiter counts itself (fetch_add) before it reads status; all four are sequentially
// consistent, so either the runner sees the waiter's count and wakes the word, or the waiter sees
// the completed status and never sleeps. A waiter sleeps only while status is still `running`
// at the futex's own check, so a change made before that check is never missed either.
void call_once(once_flag& flag, void (*fn)(void*), void* arg) {
  bool counted = false;
  for (;;) {
    if (flag.status.load(std::memory_order_acquire) == once_completed) return;

    std::uint32_t expected = once_idle;
    if (flag.status.compare_exchange_strong(expected, once_running, std::memory_order_seq_cst)) {
      // This thread is the runner.
      try {
        fn(arg);
      } catch (...) {
        // Give the run back and wake the waiters so that they compete again.
        flag.status.exchange(once_idle, std::memory_order_seq_cst);
        os::current.wake_all(&flag.status);
        throw;
      }
      if (!counted) {
        flag.count.fetch_add(1, std::memory_order_seq_cst);
        counted = true;
      }
      flag.status.exchange(once_completed, std::memory_order_seq_cst);
      // Somebody else took part: wake every sleeper (nobody else: no system call at all).
      if (flag.count.load(std::memory_order_seq_cst) > 1) os::current.wake_all(&flag.status);
      return;
    }

    // Another thread runs the function, or has just completed it.
    if (!counted) {
      flag.count.fetch_add(1, std::memory_order_seq_cst);
      counted = true;
      if (flag.status.load(std::memory_order_seq_cst) == once_completed) return;
      continue;  // look again before sleeping
    }
    os::current.wait(&flag.status, once_running);
  }
}

}  // namespace detail
}  // namespace context
}  // namespace zorvic
