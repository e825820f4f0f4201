/*
 * Carves regions by moving a cursor through reserved address space and committing pages ahead of
 * it. Oversized requests, and those for which no reservation can be had, get a mapping of their
 * own. Unmapping moves the cursor back only for the region that ends at it.
 */
#include "arena_space.hpp"

#include "arenas.hpp"
#include "detail/address_space.hpp"

namespace zorvic {
namespace process_heap {

void* space_map(arena_space& s, std::size_t size) noexcept {
  if (size > space_largest_region) return system.map_region(size, container::detail::os::placement::anywhere);
  if (static_cast<std::size_t>(s.end - s.next) < size) {
    char* r = static_cast<char*>(os::current.reserve(space_reservation));
    if (r == nullptr) return system.map_region(size, container::detail::os::placement::anywhere);
    // The old reservation's unused rest goes back; its carved part stays where it is.
    if (s.next != s.end) os::current.release(s.next, static_cast<std::size_t>(s.end - s.next));
    s = arena_space{r, r, r, r + space_reservation};
  }
  if (static_cast<std::size_t>(s.committed - s.next) < size) {
    const std::size_t needed = size - static_cast<std::size_t>(s.committed - s.next);
    const std::size_t room = static_cast<std::size_t>(s.end - s.committed);
    // A shortfall of 64 KiB commits 1 MiB, or just the room left near the end, which still covers
    // the shortfall.
    const std::size_t ahead = needed < space_commit_step ? space_commit_step : needed;
    const std::size_t step = ahead < room ? ahead : room;
    if (!os::current.commit(s.committed, step)) return nullptr;
    s.committed += step;
  }
  void* p = s.next;
  s.next += size;
  return p;
}

bool space_unmap(arena_space& s, void* address, std::size_t size) noexcept {
  char* const first = static_cast<char*>(address);
  if (first + size != s.next || first < s.base) return system.unmap_region(address, size);
  // On failure the cursor stays put, so the region still counts as carved.
  if (!os::current.discard(address, size)) return false;
  s.next = first;
  return true;
}

}  // namespace process_heap
}  // namespace zorvic
