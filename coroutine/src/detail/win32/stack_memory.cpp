// Windows: stack memory from VirtualAlloc, reserved and committed at once (a context's stack
// bounds live in the thread block, and nothing grows the commitment of a stack the system did
// not make), the lowest pages made inaccessible.
#include "detail/stack_memory.hpp"

#include <windows.h>

namespace zorvic {
namespace coroutines {
namespace detail {
namespace os {

void* map_stack(std::size_t bytes, std::size_t guard) noexcept {
  void* base = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base == nullptr) return nullptr;
  DWORD previous;
  if (guard != 0 && !::VirtualProtect(base, guard, PAGE_NOACCESS, &previous)) {
    ::VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  return base;
}

void unmap_stack(void* base, std::size_t) noexcept { ::VirtualFree(base, 0, MEM_RELEASE); }

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
