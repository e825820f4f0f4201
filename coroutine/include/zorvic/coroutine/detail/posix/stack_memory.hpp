// POSIX: stack memory from anonymous private mappings, the lowest page made inaccessible.
#ifndef ZORVIC_COROUTINE_DETAIL_POSIX_STACK_MEMORY_HPP
#define ZORVIC_COROUTINE_DETAIL_POSIX_STACK_MEMORY_HPP

#include <sys/mman.h>

#include <cstddef>

namespace zorvic {
namespace coroutines {
namespace detail {
namespace os {

// pre:  bytes is a multiple of the page size and guard (a multiple too) is less than bytes.
// post: the base of `bytes` of fresh zeroed read-write memory whose lowest `guard` bytes fault on
//       any access; or null when the system has no memory for it.
inline void* map_stack(std::size_t bytes, std::size_t guard) noexcept {
  // MAP_NORESERVE: a stack's pages are committed only when it grows into them.
  void* base =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  if (guard != 0 && ::mprotect(base, guard, PROT_NONE) != 0) {
    ::munmap(base, bytes);
    return nullptr;
  }
  return base;
}

// pre:  base and bytes are those of one map_stack() call.
// post: the memory is returned to the system.
inline void unmap_stack(void* base, std::size_t bytes) noexcept { ::munmap(base, bytes); }

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_POSIX_STACK_MEMORY_HPP
