// POSIX: a reservation is an inaccessible mapping that is charged nothing (MAP_NORESERVE and no
// access); committing opens pages of it. Discarded pages of private memory read as zeros.
#include "detail/address_space.hpp"

#include <sys/mman.h>

namespace zorvic {
namespace process_heap {
namespace os {

void* reserve(std::size_t size) noexcept {
  void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commit(void* address, std::size_t size) noexcept {
  return ::mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool discard(void* address, std::size_t size) noexcept {
  return ::madvise(address, size, MADV_DONTNEED) == 0;
}

bool release(void* address, std::size_t size) noexcept { return ::munmap(address, size) == 0; }

calls current = {&reserve, &commit, &discard, &release};

}  // namespace os
}  // namespace process_heap
}  // namespace zorvic
