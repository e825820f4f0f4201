// AddressSanitizer annotations of the heap's own memory. The regions come from the system and are
// ordinary addressable memory to the sanitizer; under it, the payload of every free chunk in a bin
// or the victim (all but the first sizeof(chunk) bytes, which hold the links) is poisoned, so that
// a block used after its release or overrun into a free neighbour is reported. Every place that
// hands a chunk out or writes a boundary tag inside free memory makes it addressable first, and
// a region is made addressable again before it goes back to the system. Without ASan these are
// empty.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_ASAN_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_ASAN_HPP

#include "detail/chunk.hpp"
#include "zorvic/config.hpp"

#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace zorvic {
namespace container {
namespace detail {

// The links of a free chunk (tree chunks use all eight words) stay addressable.
constexpr size_type free_links_bytes = sizeof(chunk);

#if defined(ZORVIC_HAS_ASAN)
inline void poison_free_payload(chunk* p, size_type size) {
  if (size > free_links_bytes)
    ASAN_POISON_MEMORY_REGION(byte_ptr(p) + free_links_bytes, size - free_links_bytes);
}
inline void make_addressable(void* p, size_type n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void poison_free_payload(chunk*, size_type) {}
inline void make_addressable(void*, size_type) {}
#endif

// Before chunk p of size s is handed out (or split at s): its user area and the tags of whatever
// follows it become addressable.
inline void prepare_hand_out(chunk* p, size_type s) { make_addressable(p, s + free_links_bytes); }

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_ASAN_HPP
