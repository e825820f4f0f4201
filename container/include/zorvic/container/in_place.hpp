// Growing and shrinking the allocator's blocks in place, and its allocation command, with the
// results as C++ values instead of out-parameters and records.
#ifndef ZORVIC_CONTAINER_IN_PLACE_HPP
#define ZORVIC_CONTAINER_IN_PLACE_HPP

#include <cstddef>
#include <optional>

#include "zorvic/container/allocator.hpp"

namespace zorvic {
namespace container {

// Resizes `block` in place to at least min_bytes and at most max_bytes (cutting it down when it
// is larger): its new usable size, or nothing when that cannot be done without moving it.
inline std::optional<std::size_t> try_grow(void* block, std::size_t min_bytes,
                                           std::size_t max_bytes) noexcept {
  std::size_t received = 0;
  if (dlmalloc_grow(block, min_bytes, max_bytes, &received) == 0) return std::nullopt;
  return received;
}

// Shrinks `block` in place to min_bytes (min_bytes <= max_bytes): its new usable size, or nothing
// when too little would come free.
inline std::optional<std::size_t> try_shrink(void* block, std::size_t min_bytes,
                                             std::size_t max_bytes) noexcept {
  std::size_t received = 0;
  if (dlmalloc_shrink(block, min_bytes, max_bytes, &received, 1) == 0) return std::nullopt;
  return received;
}

// What try_shrink would make of the block's usable size, changing nothing.
inline std::optional<std::size_t> shrink_size(void* block, std::size_t min_bytes,
                                              std::size_t max_bytes) noexcept {
  std::size_t received = 0;
  if (dlmalloc_shrink(block, min_bytes, max_bytes, &received, 0) == 0) return std::nullopt;
  return received;
}

// What allocate_or_expand gave: a block of `size` usable bytes; `expanded` when it is the given
// block grown in place (with grow_backward its start may have moved down: the caller moves its
// contents there).
struct allocation {
  void* memory = nullptr;
  std::size_t size = 0;
  bool expanded = false;
  explicit operator bool() const noexcept { return memory != nullptr; }
};

// At least `limit` and preferably `preferred` bytes: `block` expanded in place as `command`
// allows (grow_forward, grow_backward by whole objects of object_size bytes), else a new block
// (new_block; the old one is left to the caller). Empty when neither can be had.
inline allocation allocate_or_expand(unsigned command, void* block, std::size_t limit, std::size_t preferred,
                                     std::size_t object_size = 1) noexcept {
  allocation a;
  const zorvic_cont_command_ret_impl r =
      dlmalloc_allocation_command(command, object_size, limit, preferred, &a.size, block);
  a.memory = r.memory;
  a.expanded = r.expanded != 0;
  if (a.memory == nullptr) a.size = 0;
  return a;
}

}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_IN_PLACE_HPP
