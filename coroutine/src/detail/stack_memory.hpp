// What the coroutine library needs from the operating system for stacks: fresh memory with an
// inaccessible lowest part, and giving it back.
#ifndef ZORVIC_COROUTINE_SRC_DETAIL_STACK_MEMORY_HPP
#define ZORVIC_COROUTINE_SRC_DETAIL_STACK_MEMORY_HPP

#include <cstddef>

namespace zorvic {
namespace coroutines {
namespace detail {
namespace os {

// pre:  bytes is a multiple of the page size and guard (a multiple too) is less than bytes.
// post: the base of `bytes` of fresh zeroed read-write memory whose lowest `guard` bytes fault on
//       any access; or null when the system has no memory for it.
void* map_stack(std::size_t bytes, std::size_t guard) noexcept;

// pre:  base and bytes are those of one map_stack() call.
// post: the memory is returned to the system.
void unmap_stack(void* base, std::size_t bytes) noexcept;

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_SRC_DETAIL_STACK_MEMORY_HPP
