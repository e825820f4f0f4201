#include "process_heap.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "detail/extensions.hpp"
#include "detail/heap_ops.hpp"
#include "detail/heap_walk.hpp"
#include "direct_cache.hpp"
#include "report.hpp"

namespace zorvic {
namespace process_heap {

namespace {

// The arena of a live block; ends the process, with the function's name, for a pointer that is
// none: not aligned, outside every arena, a free chunk, or one whose neighbour does not know it.
arena& owner_of(const void* block, const char* function) {
  if ((reinterpret_cast<std::uintptr_t>(block) & d::align_mask) != 0)
    fatal(function, "invalid pointer", block);
  d::chunk* c = d::chunk_of(block);
  const unsigned n = page_map::owner(c);
  if (n == 0 || n == page_map::small_segment) fatal(function, "invalid pointer", block);
  const size_type head = head_unlocked(c);
  const size_type size = head & ~d::flag_mask;
  if ((head & d::status_bits) == d::prev_inuse_bit) fatal(function, "double free or freed pointer", block);
  d::chunk* next = d::chunk_plus(c, size);
  // The neighbour is read only where the arena's own pages lie.
  if (!(d::byte_ptr(c) < d::byte_ptr(next)) || page_map::owner(next) != n)
    fatal(function, "invalid pointer", block);
  if ((head & d::status_bits) == 0) {
    // A chunk alone in its region ends at a fencepost.
    if (head_unlocked(next) != d::fencepost_head) fatal(function, "invalid pointer", block);
  } else if ((head_unlocked(next) & d::prev_inuse_bit) == 0) {
    fatal(function, "invalid pointer", block);
  }
  return arena_number(n);
}

// The class of a live block of a page; ends the process for a pointer into a small segment that
// is none: a page not in use, no block's start, a block not carved yet, or one released and not
// handed out since.
unsigned small_class_of(const void* block, const char* function) {
  small_page* pg = page_of(block);
  const unsigned c = pg->cls().load(std::memory_order_relaxed);
  if (c >= class_count || block_index(block) == no_block) fatal(function, "invalid pointer", block);
  if (holds_a_tag(const_cast<void*>(block)))
    fatal(function, function[0] == 'f' ? "double free" : "freed pointer", block);
  return c;
}

bool is_small_block(const void* block) { return page_map::entry(block) == page_map::small_segment; }

// Alignments that the classes of powers of two serve: every page starts at a multiple of its
// size, so that a block of a power-of-two class is aligned to its size.
size_type small_aligned_size(size_type alignment, size_type bytes) {
  const size_type n = bytes > alignment ? bytes : alignment;
  if (n > small_max) return 0;
  size_type p = size_type(1) << small_step_shift;
  while (p < n) p <<= 1;
  return p <= small_max ? p : 0;
}

}  // namespace

void* core_allocate(size_type bytes) noexcept {
  arena& a = thread_arena();
  void* p;
  {
    arena_lock lock(a);
    p = d::malloc_inline(a.heap, bytes);
    note_top(a);
  }
  if (p == nullptr) errno = ENOMEM;
  return p;
}

void release_slow(void* block) noexcept {
  if (block == nullptr) return;
  if (is_small_block(block)) {
    small_class_of(block, "free");
    release(block);  // a live block after all (its page changed meanwhile)
    return;
  }
  arena& a = owner_of(block, "free");
  if (bound_arena != number_of(a) && bound_arena != 0) {
    release_remote(a, block, block, usable_unlocked(block));
    return;
  }
  arena_lock lock(a);
  release_chunk(
      a, d::chunk_of(block));  // the head read again under the lock: its prev-in-use bit may have changed
}

void* allocate_zeroed(size_type count, size_type size) {
  if (size != 0 && count > ~size_type(0) / size) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_type bytes = count * size;
  if (bytes <= small_max) {
    void* p = allocate(bytes);
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
  }
  arena& a = thread_arena();
  void* p;
  bool fresh;
  bool direct;  // read under the lock: a neighbour's release rewrites the head of an arena chunk
  {
    arena_lock lock(a);
    const fresh_mark before = mark_before(a);
    p = d::malloc_inline(a.heap, bytes);
    fresh = p != nullptr && is_fresh(a, before, p);
    direct = fresh && d::is_direct(d::chunk_of(p));
    note_top(a);
  }
  if (p == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!fresh) {
    std::memset(p, 0, bytes);
  } else if (direct) {
    // A region taken from the cache of released ones holds old contents up to a point.
    d::chunk* c = d::chunk_of(p);
    char* region = d::byte_ptr(c) - c->prev_size;
    if (region == last_reused.base) {
      char* dirty_end = region + last_reused.dirty;
      char* end = static_cast<char*>(p) + bytes;
      if (dirty_end > static_cast<char*>(p))
        std::memset(p, 0,
                    static_cast<size_type>((dirty_end < end ? dirty_end : end) - static_cast<char*>(p)));
    }
  }
  return p;
}

void* reallocate(void* block, size_type bytes) {
  if (block == nullptr) return allocate(bytes);
  if (bytes == 0) {
    release(block);
    return nullptr;
  }
  if (is_small_block(block)) {
    const size_type size = classes.size[small_class_of(block, "realloc")];
    // Kept while it fits and wastes no more than half the block.
    if (bytes <= size && bytes > size / 2) return block;
    void* moved = allocate(bytes);
    if (moved == nullptr) return nullptr;  // errno set; the block stays as it was
    std::memcpy(moved, block, size < bytes ? size : bytes);
    release(block);
    return moved;
  }
  arena& a = owner_of(block, "realloc");
  if (bytes >= d::max_request) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_type nb = d::request_to_chunk(bytes);
  {
    arena_lock lock(a);
    if (d::resize_in_place(a.heap, d::chunk_of(block), nb, nb) != nullptr) {
      note_top(a);
      return block;
    }
  }
  void* moved = allocate(bytes);
  if (moved == nullptr) return nullptr;  // errno set; the block stays as it was
  const size_type old = usable_unlocked(block);
  std::memcpy(moved, block, old < bytes ? old : bytes);
  release(block);
  return moved;
}

void* allocate_aligned(size_type alignment, size_type bytes) {
  if (alignment <= d::chunk_align) return allocate(bytes);
  if (const size_type n = small_aligned_size(alignment, bytes)) return allocate(n);
  arena& a = thread_arena();
  void* p;
  {
    arena_lock lock(a);
    p = d::heap_memalign(a.heap, alignment, bytes);
    note_top(a);
    // The core carved a larger chunk and gave its tail back, which may have moved the top down
    // again: what lay below the top's highest point then was handed out meanwhile.
    if (p != nullptr) {
      char* reach = d::byte_ptr(d::chunk_of(p)) + d::request_to_chunk(bytes) + alignment + d::min_chunk;
      if (reach > a.fresh_from) a.fresh_from = reach;
    }
  }
  if (p == nullptr) errno = ENOMEM;
  return p;
}

size_type usable_size(const void* block) {
  if (block == nullptr) return 0;
  if (is_small_block(block)) return classes.size[small_class_of(block, "malloc_usable_size")];
  owner_of(block, "malloc_usable_size");
  return usable_unlocked(block);
}

unsigned current_arena() { return number_of(thread_arena()); }

std::string check_arena(unsigned n) {
  // The checker's own memory beyond small blocks comes from an arena that it does not check.
  thread_arena();
  const unsigned char saved_arena = bound_arena;
  bound_arena = checker_arena;
  std::string result;
  {
    arena& a = arena_number(n);
    arena_lock lock(a);
    result = d::check_heap(a.heap);
  }
  bound_arena = saved_arena;
  return result;
}

size_type arena_in_use(unsigned n) {
  arena& a = arena_number(n);
  arena_lock lock(a);
  return d::malloc_stats(a.heap).used_bytes;
}

unsigned arena_segments(unsigned n) {
  arena& a = arena_number(n);
  arena_lock lock(a);
  if (a.heap.top == nullptr) return 0;
  unsigned count = 0;
  for (const d::segment* s = &a.heap.segments; s != nullptr; s = s->next) ++count;
  return count;
}

void flush_thread_heap() { flush_heap(current_heap); }

}  // namespace process_heap
}  // namespace zorvic
