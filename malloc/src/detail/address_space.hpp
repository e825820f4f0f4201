// What the arenas need from the system beyond the core's regions: address space set aside for an
// arena's growth, so that its regions follow each other and its heap stays one segment; the
// return of the pages of free memory that stays mapped; segments of small pages aligned to their
// size; and regions of their own resized when they are reused, and backed by large pages.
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

// pre:  size and alignment are multiples of the page size, alignment a power of two.
// post: `size` bytes of private read-write memory aligned to `alignment`, zero-filled and charged
//       nothing until touched; null when refused.
void* map_aligned(std::size_t size, std::size_t alignment) noexcept;

// pre:  [address, address + size) is whole pages of private memory; new_size a multiple of the
//       page size.
// post: the start of the range resized to new_size bytes, where it was or moved (its contents
//       kept, pages beyond them zero-filled, the pages cut off given back); null and nothing
//       changed when refused.
void* resize(void* address, std::size_t size, std::size_t new_size) noexcept;

// pre:  [address, address + size) is whole pages of private memory.
// post: the system may back the range with its large pages (2 MiB where pages are 4 KiB) as it
//       is touched, one fault for each; a hint: nothing changes where it has none.
void prefer_large_pages(void* address, std::size_t size) noexcept;

// The seam white-box tests swap to make the system refuse.
struct calls {
  void* (*reserve)(std::size_t size) noexcept;
  bool (*commit)(void* address, std::size_t size) noexcept;
  bool (*discard)(void* address, std::size_t size) noexcept;
  bool (*release)(void* address, std::size_t size) noexcept;
  void* (*map_aligned)(std::size_t size, std::size_t alignment) noexcept;
  void* (*resize)(void* address, std::size_t size, std::size_t new_size) noexcept;
  void (*prefer_large_pages)(void* address, std::size_t size) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_DETAIL_ADDRESS_SPACE_HPP
