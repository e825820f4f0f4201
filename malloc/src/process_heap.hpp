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
void* core_allocate(size_type bytes) noexcept;
// Every release that is no small block of a page (or that needs a closer look); ends the process
// on a pointer that is no live block.
void release_slow(void* block) noexcept;

// The block released last into its class's bin (its line most likely in the cache). The tag read
// here finds a block of the heap's own that was in the bins twice, released twice, at its second
// turn (the first took the tag off); another heap's block comes as it is.
inline void* allocate(size_type bytes) noexcept {
  if (__builtin_expect(bytes <= small_max, 1)) {
    thread_heap* h = current_heap;
    const unsigned c = class_of(bytes);
    class_bin& bin = h->bins[c];
    void** top = bin.top;
    if (__builtin_expect(top != bin.base, 1)) {
      void* b = *--top;
      bin.top = top;
      const auto bits = reinterpret_cast<std::uintptr_t>(b);
      if (__builtin_expect((bits & foreign_bit) != 0, 0)) return reinterpret_cast<void*>(bits - foreign_bit);
      if (__builtin_expect(!holds_bin_tag(b), 0)) free_list_broken(b);
      tag_word(b) = 0;
      return b;
    }
    return small_allocate_slow(h, c, bytes);
  }
  return core_allocate(bytes);
}

// A block of a page is checked from its page's hot entry (a block's start among those handed
// out) and pushed on the releasing thread's bin of its class, whoever's it is: a block of the
// heap's own gets its tag (written, nothing of it read: a block out of the cache costs a write no
// wait), another heap's is not touched at all (its line stays where it is) and is marked in its
// slot. The block released just before in the same bin is compared with it. Anything else goes
// the slow way, which tells what is wrong.
inline void release(void* block) noexcept {
  if (__builtin_expect(in_segment_span(block) || page_map::entry(block) == page_map::small_segment, 1)) {
    const page_hot& hot = hot_of(block);
    if (__builtin_expect(block_index(block) != no_block, 1)) {
      thread_heap* h = current_heap;
      class_bin& bin = h->bins[hot.cls.load(std::memory_order_relaxed)];
      void** top = bin.top;
      if (__builtin_expect(top != bin.limit, 1)) {
        if (__builtin_expect(hot.owner.load(std::memory_order_relaxed) == h, 1)) {
          if (__builtin_expect(top[-1] == block, 0)) released_twice(block);
          *top = block;
          bin.top = top + 1;
          tag_word(block) = bin_tag(block);
          return;
        }
        void* slot = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) | foreign_bit);
        if (__builtin_expect(top[-1] == slot, 0)) released_twice(block);
        *top = slot;
        bin.top = top + 1;
        return;
      }
      small_release_slow(h, page_of(block), block);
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
