// The per-thread cache of released guarded stacks of the default size, so that a short-lived
// coroutine costs a few switches and no system calls.
//
// Per thread: at most `capacity` mappings (guard page included), last in first out. A mapping
// offered when the cache is full, or once the thread's cache has been emptied at its exit, is
// not kept. The first mapping kept on a thread arranges for the thread's exit to return them all
// to the system.
//   0 <= cached_here() <= capacity;  cached_total() == the sum of cached_here() over all threads
#ifndef ZORVIC_COROUTINE_SRC_DETAIL_STACK_CACHE_HPP
#define ZORVIC_COROUTINE_SRC_DETAIL_STACK_CACHE_HPP

#include <cstddef>

namespace zorvic {
namespace coroutines {
namespace detail {
namespace stack_cache {

// Enough for a generator nested in a few others; each cached mapping keeps the pages its last
// coroutine touched.
constexpr std::size_t capacity = 4;

// post: the base of a mapping of the default size taken out of this thread's cache, or null.
void* take() noexcept;

// pre:  base is the base of a mapping of the default size (guard page included) that nobody uses.
// post: true when this thread's cache now holds it; false when the caller must unmap it.
bool keep(void* base) noexcept;

// post: the number of mappings held by this thread's cache, and by all threads' caches.
std::size_t cached_here() noexcept;
std::size_t cached_total() noexcept;

}  // namespace stack_cache
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_SRC_DETAIL_STACK_CACHE_HPP
