// AddressSanitizer annotations of the pools' free blocks: under it, every free block of a pool is
// poisoned but for its first word (the free-list link), so that a block used after it was given
// back, or overrun into a free neighbour, is reported. A chunk is made addressable again before it
// goes back to upstream, which may hand the memory out once more. Without ASan these are empty.
#ifndef ZORVIC_CONTAINER_SRC_PMR_DETAIL_ASAN_HPP
#define ZORVIC_CONTAINER_SRC_PMR_DETAIL_ASAN_HPP

#include <cstddef>

#include "zorvic/config.hpp"

#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

#if defined(ZORVIC_HAS_ASAN)
inline void poison_free_block(void* block, std::size_t size) {
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), size - sizeof(void*));
}
inline void make_addressable(void* p, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(p, size); }
#else
inline void poison_free_block(void*, std::size_t) {}
inline void make_addressable(void*, std::size_t) {}
#endif

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_PMR_DETAIL_ASAN_HPP
