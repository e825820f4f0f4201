// Windows: each queue is a semaphore (initial count 0) and the number of threads about to sleep
// on it. A waker takes that number and releases the semaphore as many times.
//
// Every waiter either withdraws its own count (the word had changed already) or consumes one
// release; a waiter whose count a waker took consumes the release made for it. Counts are
// anonymous, so a waiter may consume a release meant for another that withdrew in its place:
// that is one early return, which callers tolerate (they re-check).
#include <windows.h>

#include <new>

#include "detail/os.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace os {

struct queue {
  HANDLE semaphore;
  std::atomic<LONG> sleepers{0};
};

queue* make_queue() noexcept {
  const HANDLE s = ::CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (s == nullptr) return nullptr;
  queue* q = new (std::nothrow) queue;
  if (q == nullptr) {
    ::CloseHandle(s);
    return nullptr;
  }
  q->semaphore = s;
  return q;
}

void close_queue(queue* q) noexcept {
  ::CloseHandle(q->semaphore);
  delete q;
}

void wait(queue* q, std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept {
  q->sleepers.fetch_add(1, std::memory_order_seq_cst);
  if (word.load(std::memory_order_seq_cst) != expected) {
    LONG n = q->sleepers.load(std::memory_order_seq_cst);
    while (n > 0) {
      if (q->sleepers.compare_exchange_weak(n, n - 1, std::memory_order_seq_cst)) return;
    }
    // A waker took the count and releases the semaphore for it.
  }
  ::WaitForSingleObjectEx(q->semaphore, INFINITE, FALSE);
}

void wake_all(queue* q, std::atomic<std::uint32_t>&) noexcept {
  const LONG n = q->sleepers.exchange(0, std::memory_order_seq_cst);
  if (n > 0) ::ReleaseSemaphore(q->semaphore, n, nullptr);
}

calls current = {&make_queue, &close_queue};

}  // namespace os
}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic
