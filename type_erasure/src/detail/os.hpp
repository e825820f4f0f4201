// What the registry's lock needs from the operating system: sleeping until another thread
// changes a 32-bit word. Each word that threads sleep on has a queue of its own.
#ifndef ZORVIC_TYPE_ERASURE_SRC_DETAIL_OS_HPP
#define ZORVIC_TYPE_ERASURE_SRC_DETAIL_OS_HPP

#include <atomic>
#include <cstdint>

namespace zorvic {
namespace type_erasure {
namespace detail {
namespace os {

struct queue;  // where the threads waiting for one word sleep

// post: a new queue, or null when the system cannot provide one.
queue* make_queue() noexcept;
// pre: `q` came from make_queue() and nobody waits in it. post: `q` no longer exists.
void close_queue(queue* q) noexcept;

// pre: `word` always uses the same open queue `q`.
// post: returned after `word` was seen different from `expected`, or after a wake (callers
//       re-check their condition: returning does not mean the word changed).
void wait(queue* q, std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept;

// pre: `word` was changed before this call. post: every thread sleeping in wait() on `word`
//      is released.
void wake_all(queue* q, std::atomic<std::uint32_t>& word) noexcept;

// The seam white-box tests swap to make the system fail to provide a queue.
struct calls {
  queue* (*make_queue)() noexcept;
  void (*close_queue)(queue* q) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic

#endif  // ZORVIC_TYPE_ERASURE_SRC_DETAIL_OS_HPP
