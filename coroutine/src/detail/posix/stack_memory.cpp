// POSIX: stack memory from anonymous private mappings, the lowest page made inaccessible.
#include "detail/stack_memory.hpp"

#include <sys/mman.h>

namespace zorvic {
namespace coroutines {
namespace detail {
namespace os {

void* map_stack(std::size_t bytes, std::size_t guard) noexcept {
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

void unmap_stack(void* base, std::size_t bytes) noexcept { ::munmap(base, bytes); }

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
