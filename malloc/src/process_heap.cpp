#include "process_heap.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "detail/extensions.hpp"
#include "detail/heap_ops.hpp"
#include "detail/heap_walk.hpp"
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
  if (n == 0) fatal(function, "invalid pointer", block);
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

bool cacheable(const thread_cache& t, size_type head) {
  const size_type size = head & ~d::flag_mask;
  return t.state == caching && (head & d::inuse_bit) != 0 && cache_size(size);
}

}  // namespace

void* allocate_slow(size_type bytes) {
  thread_cache& t = cache;
  if (t.state == unbound) bind_thread();
  if (bytes <= cache_max_request && t.state == caching) {
    const unsigned idx = cache_index(d::request_to_chunk(bytes));
    if (t.bins[idx] != nullptr) return cache_pop(t, idx);
    return cache_refill(t, idx, bytes);
  }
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

void release_slow(void* block) {
  if (block == nullptr) return;
  arena& a = owner_of(block, "free");
  d::chunk* c = d::chunk_of(block);
  const size_type head = head_unlocked(c);
  const size_type size = head & ~d::flag_mask;
  thread_cache& t = cache;
  if (cacheable(t, head)) {
    const unsigned idx = cache_index(size);
    if (static_cast<void**>(block)[1] == reinterpret_cast<void*>(cache_key) && cache_holds(t, idx, block))
      fatal("free", "double free", block);
    if (cache_has_room(t, idx, size)) {
      cache_push(t, idx, block, size);
    } else {
      t.refill[idx] = 1;
      cache_spill(t, idx, block);
    }
    return;
  }
  if (t.arena != number_of(a) && t.arena != 0) {
    if (t.state == caching) {
      defer_remote(t, number_of(a), block);
    } else {
      release_remote(a, block, block, usable_unlocked(block));
    }
    return;
  }
  arena_lock lock(a);
  release_chunk(a, c);  // the head read again under the lock: its prev-in-use bit may have changed
}

void* allocate_zeroed(size_type count, size_type size) {
  if (size != 0 && count > ~size_type(0) / size) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_type bytes = count * size;
  thread_cache& t = cache;
  if (t.state == unbound) bind_thread();
  if (bytes <= cache_max_request && t.state == caching) {
    void* p = allocate(bytes);
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
  }
  arena& a = thread_arena();
  void* p;
  bool fresh;
  {
    arena_lock lock(a);
    const fresh_mark before = mark_before(a);
    p = d::malloc_inline(a.heap, bytes);
    fresh = p != nullptr && is_fresh(a, before, p);
    note_top(a);
  }
  if (p == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!fresh) std::memset(p, 0, bytes);
  return p;
}

void* reallocate(void* block, size_type bytes) {
  if (block == nullptr) return allocate(bytes);
  if (bytes == 0) {
    release(block);
    return nullptr;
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
  owner_of(block, "malloc_usable_size");
  return usable_unlocked(block);
}

unsigned current_arena() { return number_of(thread_arena()); }

std::string check_arena(unsigned n) {
  // The checker's own memory comes from an arena that it does not check.
  thread_cache& t = cache;
  const unsigned char saved_arena = t.arena;
  const unsigned char saved_state = t.state;
  t.arena = checker_arena;
  t.state = exited;
  std::string result;
  {
    arena& a = arena_number(n);
    arena_lock lock(a);
    result = d::check_heap(a.heap);
  }
  t.arena = saved_arena;
  t.state = saved_state;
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

void flush_thread_cache() {
  cache_flush(cache);
  flush_remote(cache);
}

unsigned cached_blocks() {
  unsigned n = 0;
  for (unsigned idx = 0; idx < cache_bins; ++idx) n += cache.counts[idx];
  return n;
}

}  // namespace process_heap
}  // namespace zorvic
