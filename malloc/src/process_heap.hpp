// The process's heap: the C allocation functions over the thread heaps of small blocks and the
// arenas, which serve every larger block. The exported entry points are thin calls of these;
// tests call them directly (also where a sanitizer owns the process's malloc).
#ifndef ZORVIC_MALLOC_SRC_PROCESS_HEAP_HPP
#define ZORVIC_MALLOC_SRC_PROCESS_HEAP_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "arenas.hpp"
#include "page_map.hpp"
#include "thread_heap.hpp"

namespace zorvic {
namespace process_heap {

namespace d = container::detail;

// Blocks serve any type, as the C library's do (the core's copy here is built for it on i386).
static_assert(d::chunk_align >= alignof(std::max_align_t), "every block is aligned for any type");
static_assert(small_max < d::default_direct_threshold, "the arenas serve the sizes between");

// From an arena (requests above small_max, and every request of a thread that has no heap of its
// own). Null with errno ENOMEM when no memory can be had (or bytes is beyond any block).
void* core_allocate(size_type bytes);
// Every release that is no small block of a page (or that needs a closer look); ends the process
// on a pointer that is no live block.
void release_slow(void* block);

inline void* allocate(size_type bytes) {
  if (__builtin_expect(bytes <= small_max, 1)) {
    thread_heap* h = current_heap;
    const unsigned c = class_of(bytes);
    small_page* pg = h->pages[c];
    free_block* b = pg->free;
    if (__builtin_expect(b != nullptr, 1)) {
      if (__builtin_expect(!holds_free_tag(b), 0)) free_list_broken(b);
      free_block* next = b->next;
      pg->free = next;
      // The next allocation of the class reads the new front: its line is on its way now
      // (released blocks are spread over pages, and long out of the cache when taken again).
      __builtin_prefetch(next);
      ++pg->used;
      tag_word(b) = 0;
      return b;
    }
    return small_allocate_slow(h, c, bytes);
  }
  return core_allocate(bytes);
}

// A block of a page is checked from its page's descriptor (a block's start among those handed
// out) without reading the block itself; anything else goes the slow way, which tells what is
// wrong. A block of another heap waits in a batch of such releases.
inline void release(void* block) {
  if (__builtin_expect(page_map::entry(block) == page_map::small_segment, 1)) {
    small_page* pg = page_of(block);
    if (__builtin_expect(block_index(pg, block) != no_block, 1)) {
      thread_heap* h = current_heap;
      if (__builtin_expect(pg->owner.load(std::memory_order_relaxed) == h, 1)) {
        auto* b = static_cast<free_block*>(block);
        b->next = pg->free;
        tag_word(b) = free_tag(b);
        pg->free = b;
        if (__builtin_expect(--pg->used != 0 && pg->in_full == 0, 1)) return;
        small_release_owner_slow(h, pg);
        return;
      }
      small_release_remote(h, pg, block);
      return;
    }
  }
  release_slow(block);
}

// calloc: null with ENOMEM when count * size overflows; memory fresh from the system is not
// cleared again.
void* allocate_zeroed(size_type count, size_type size);
// realloc: null block allocates; 0 bytes releases and gives null; keeps a small block whose class
// still fits, grows or shrinks an arena's block in place when it can, else moves. On failure null
// with ENOMEM and the block unchanged.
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
// Bytes of chunks in use in arena n.
size_type arena_in_use(unsigned n);
// Segments of arena n's heap.
unsigned arena_segments(unsigned n);
// The calling thread's heap takes back what others released of its blocks and gives its empty
// pages to the arena.
void flush_thread_heap();

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_PROCESS_HEAP_HPP
