// Guarded stack memory for the header-only coroutine front end, from the compiled library (so
// that no system header reaches the user's code).
#ifndef ZORVIC_COROUTINE_DETAIL_STACK_MEMORY_HPP
#define ZORVIC_COROUTINE_DETAIL_STACK_MEMORY_HPP

#include <cstddef>

#include "zorvic/coroutine/config.hpp"
#include "zorvic/coroutine/stack_context.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

// pre:  size is a multiple of the page size, in [stack_traits::minimum_size(), maximum_size()].
// post: sp is the top of `size` bytes of read-write memory right above one guard page that
//       faults on any access; stack.size == size. Throws std::bad_alloc when the system has no
//       memory for it. A stack of the default size may be one released before on this thread
//       (its contents are then left as they were, not zeroed).
ZORVIC_COROUTINE_DECL stack_context allocate_guarded_stack(std::size_t size);

// pre:  stack came from allocate_guarded_stack() and is not used any more.
// post: the stack is kept in this thread's cache (default size, while the cache has room) or
//       returned to the system.
ZORVIC_COROUTINE_DECL void deallocate_guarded_stack(const stack_context& stack) noexcept;

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_STACK_MEMORY_HPP
