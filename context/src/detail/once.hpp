// Once-initialisation: a function runs to completion exactly once per flag, also under concurrent
// first calls; if it throws, the exception reaches its caller and another caller (or a later
// call) runs it again. Waiters sleep on the status word and are all woken when it changes.
#ifndef ZORVIC_CONTEXT_SRC_DETAIL_ONCE_HPP
#define ZORVIC_CONTEXT_SRC_DETAIL_ONCE_HPP

#include <atomic>
#include <cstdint>

namespace zorvic {
namespace context {
namespace detail {

constexpr std::uint32_t once_idle = 0;                // never completed, nobody runs it
constexpr std::uint32_t once_running = 0x7F0725E3;    // one thread runs the function
constexpr std::uint32_t once_completed = 0xC15730E2;  // the function has completed

// Zero-initialised as a static object; both words change only by atomic read-modify-write.
//   status in {once_idle, once_running, once_completed}
//   count  = number of threads that have taken part (the runner and every waiter, each once)
struct once_flag {
  std::atomic<std::uint32_t> status{once_idle};
  std::atomic<std::uint32_t> count{0};
};

// pre:  fn is safe to call with arg from any thread.
// post: fn(arg) has completed on some thread (exactly once over all successful calls on this
//       flag) and its effects are visible to the caller; or fn threw on this thread, the flag is
//       idle again and the exception propagates.
void call_once(once_flag& flag, void (*fn)(void*), void* arg);

}  // namespace detail
}  // namespace context
}  // namespace zorvic

#endif  // ZORVIC_CONTEXT_SRC_DETAIL_ONCE_HPP
