// The process's heap: the C allocation functions over the arenas and the thread caches. The
// exported entry points are thin calls of these; tests call them directly (also where a sanitizer
// owns the process's malloc).
#ifndef ZORVIC_MALLOC_SRC_PROCESS_HEAP_HPP
#define ZORVIC_MALLOC_SRC_PROCESS_HEAP_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "page_map.hpp"
#include "thread_cache.hpp"

namespace zorvic {
namespace process_heap {

namespace d = container::detail;

// Blocks serve any type, as the C library's do (the core's copy here is built for it on i386).
static_assert(d::chunk_align >= alignof(std::max_align_t), "every block is aligned for any type");

// Null with errno ENOMEM when no memory can be had (or bytes is beyond any block).
void* allocate_slow(size_type bytes);
// Every release the cache does not take; ends the process on a pointer that is no live block.
void release_slow(void* block);

inline void* allocate(size_type bytes) {
  thread_cache& t = cache;
  if (__builtin_expect(bytes <= cache_max_request && t.state == caching, 1)) {
    const unsigned idx = cache_index(d::request_to_chunk(bytes));
    if (__builtin_expect(t.bins[idx] != nullptr, 1)) return cache_pop(t, idx);
  }
  return allocate_slow(bytes);
}

// The cache takes a live block of a cached size of any arena while it has room; anything else (and whatever
// needs a closer look) goes the slow way. Only the block's own head is read here: its
// neighbour's tags are checked by the arena when the block leaves the cache.
inline void release(void* block) {
  if (block == nullptr) return;
  thread_cache& t = cache;
  d::chunk* c = d::chunk_of(block);
  if (__builtin_expect(t.state == caching && (reinterpret_cast<std::uintptr_t>(block) & d::align_mask) == 0 &&
                           page_map::owner(c) != 0,
                       1)) {
    const size_type head = head_unlocked(c);
    const size_type size = head & ~d::flag_mask;
    const unsigned idx = cache_index(size);
    if ((head & d::inuse_bit) != 0 && size >= d::min_chunk && cache_size(size) &&
        static_cast<void**>(block)[1] != reinterpret_cast<void*>(cache_key) && cache_has_room(t, idx, size)) {
      cache_push(t, idx, block, size);
      return;
    }
  }
  release_slow(block);
}

// calloc: null with ENOMEM when count * size overflows; memory fresh from the system is not
// cleared again.
void* allocate_zeroed(size_type count, size_type size);
// realloc: null block allocates; 0 bytes releases and gives null; grows or shrinks in place when
// the arena can, else moves. On failure null with ENOMEM and the block unchanged.
void* reallocate(void* block, size_type bytes);
// pre: alignment is a power of two. Null with ENOMEM on failure.
void* allocate_aligned(size_type alignment, size_type bytes);
// Usable bytes of a live block (0 for null); ends the process on a pointer that is no live block.
size_type usable_size(const void* block);

// For tests and statistics.
// The 1-based number of the calling thread's arena.
unsigned current_arena();
// The heap checker over arena n, under its lock: "" when every invariant holds.
std::string check_arena(unsigned n);
// Bytes of chunks in use in arena n (cached blocks count as in use).
size_type arena_in_use(unsigned n);
// Segments of arena n's heap.
unsigned arena_segments(unsigned n);
// Gives the calling thread's cached blocks back to its arena.
void flush_thread_cache();
unsigned cached_blocks();

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_PROCESS_HEAP_HPP
