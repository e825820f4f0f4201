// POSIX (Linux): a reservation is an inaccessible mapping that is charged nothing (MAP_NORESERVE
// and no access); committing opens pages of it. Discarded pages of private memory read as zeros.
// Aligned memory is a larger mapping with its ends cut off; resizing is mremap (which keeps the
// range's advice).
#include "detail/address_space.hpp"

#include <sys/mman.h>

#include <cstdint>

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

void* map_aligned(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t span = size + alignment;
  if (span < size) return nullptr;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
  if (aligned != start) ::munmap(p, aligned - start);
  const std::uintptr_t tail = start + span - (aligned + size);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

void* resize(void* address, std::size_t size, std::size_t new_size) noexcept {
  void* p = ::mremap(address, size, new_size, MREMAP_MAYMOVE);
  return p == MAP_FAILED ? nullptr : p;
}

// Transparent huge pages: the kernel's own policy decides (with "madvise", the usual setting, only
// ranges that ask get them; with "never", none).
void prefer_large_pages(void* address, std::size_t size) noexcept { ::madvise(address, size, MADV_HUGEPAGE); }

calls current = {&reserve, &commit, &discard, &release, &map_aligned, &resize, &prefer_large_pages};

}  // namespace os
}  // namespace process_heap
}  // namespace zorvic
