// What the arenas need from the system beyond the core's regions: address space set aside for an
// arena's growth, so that its regions follow each other and its heap stays one segment; and the
// return of the pages of free memory that stays mapped.
#ifndef ZORVIC_MALLOC_SRC_DETAIL_ADDRESS_SPACE_HPP
#define ZORVIC_MALLOC_SRC_DETAIL_ADDRESS_SPACE_HPP

#include <cstddef>

namespace zorvic {
namespace process_heap {
namespace os {

// pre:  size > 0, a multiple of the page size.
// post: the page-aligned start of `size` bytes of address space that the system places nothing
//       else in, neither readable nor writable and not charged as memory; null when refused.
void* reserve(std::size_t size) noexcept;

// pre:  [address, address + size) lies in a reservation and is not committed; whole pages.
// post: true and the range is private read-write memory, zero-filled; false and it is unchanged.
bool commit(void* address, std::size_t size) noexcept;

// pre:  [address, address + size) is whole pages of committed memory.
// post: the system took their contents back; they stay usable and read as zeros until written.
bool discard(void* address, std::size_t size) noexcept;

// pre:  [address, address + size) is whole pages of reservations (committed or not).
// post: true and the address space is the system's again.
bool release(void* address, std::size_t size) noexcept;

// The seam white-box tests swap to make the system refuse.
struct calls {
  void* (*reserve)(std::size_t size) noexcept;
  bool (*commit)(void* address, std::size_t size) noexcept;
  bool (*discard)(void* address, std::size_t size) noexcept;
  bool (*release)(void* address, std::size_t size) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_DETAIL_ADDRESS_SPACE_HPP
