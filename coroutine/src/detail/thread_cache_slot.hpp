// Where a thread's stack cache lives, and how its exit empties it. The storage must stay valid
// until the drain has run: where the toolchain's thread-local objects are kept in memory that is
// freed before their destructors run (mingw-w64's emulated TLS frees a thread's whole block
// first), the cache is kept in the system's own per-thread slots instead.
#ifndef ZORVIC_COROUTINE_SRC_DETAIL_THREAD_CACHE_SLOT_HPP
#define ZORVIC_COROUTINE_SRC_DETAIL_THREAD_CACHE_SLOT_HPP

#include <cstddef>

#include "detail/stack_cache.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {
namespace stack_cache {

struct thread_cache {
  void* stacks[capacity];  // [0, count) held
  std::size_t count;
  bool drain_armed;  // the exit-time drain is registered for this thread
  bool drained;      // the thread is exiting: nothing is kept any more
};

// Called once per thread, at its exit, with the thread's cache: returns the mappings to the
// system and marks the cache drained.
void drain(thread_cache& c) noexcept;

}  // namespace stack_cache

namespace os {

// post: the calling thread's cache (all zero at the thread's first call; drained once its exit
//       has emptied it), or null when the system has no storage for one.
stack_cache::thread_cache* thread_cache_here() noexcept;

// pre:  thread_cache_here() is not null.
// post: true when stack_cache::drain() runs on *thread_cache_here() at the calling thread's exit;
//       false when the system cannot arrange it (then nothing must be kept).
bool arm_drain() noexcept;

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_SRC_DETAIL_THREAD_CACHE_SLOT_HPP
