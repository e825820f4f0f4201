// The hot paths of allocation and release, inline so that the exported entry points and the
// core's own functions run the same code without a call. What is rarer (tree bins, system memory,
// trimming, the aborts) stays out of line, so that these paths stay short and branch-light.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_HEAP_OPS_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_HEAP_OPS_HPP

#include "detail/bins.hpp"
#include "detail/heap_state.hpp"

namespace zorvic {
namespace container {
namespace detail {

// Out of line in heap_core.cpp. A small request that neither its bins nor the victim can serve:
// the smallest chunk of the lowest non-empty tree bin, the remainder becomes the victim.
void* tree_alloc_small(heap_state& m, size_type nb);
// Best fit among the tree bins for a large request; null when the victim fits at least as well.
void* tree_alloc_large(heap_state& m, size_type nb);

// Splits the top: the front nb bytes are handed out.
[[gnu::always_inline]] inline void* carve_from_top(heap_state& m, size_type nb) {
  const size_type rsize = m.top_size -= nb;
  chunk* p = m.top;
  prepare_hand_out(p, nb);
  chunk* r = m.top = chunk_plus(p, nb);
  r->head = rsize | prev_inuse_bit;
  set_size_and_prev_inuse_of_inuse(p, nb);
  return user_pointer(p);
}

// pre: the state's lock is held (or the state is private to the caller).
[[gnu::always_inline]] inline void* malloc_inline(heap_state& m, size_type bytes) {
  size_type nb;
  if (__builtin_expect(bytes <= max_small_request, 1)) {
    nb = request_to_chunk(bytes);
    unsigned idx = small_index(nb);
    const std::uint32_t bits = m.small_map >> idx;
    if ((bits & 3u) != 0) {
      // Exact or next size: handed out whole, no split.
      idx += ~bits & 1u;
      chunk* b = small_bin_at(m, idx);
      chunk* p = b->next_free;
      const size_type size = small_index_to_size(idx);
      // The next chunk's head is written below; start its line on the way now.
      __builtin_prefetch(chunk_plus(p, size), 1);
      if (!ok_address(m, p)) corrupt_heap();
      unlink_first_small(m, b, p, idx);
      prepare_hand_out(p, size);
      set_inuse_and_prev_inuse(p, size);
      return user_pointer(p);
    }
    if (nb > m.victim_size) {
      if (bits != 0) {
        // A larger small bin: split its first chunk, the rest becomes the victim.
        const unsigned i = idx + lowest_bit_index(bits);
        chunk* b = small_bin_at(m, i);
        chunk* p = b->next_free;
        if (!ok_address(m, p)) corrupt_heap();
        unlink_first_small(m, b, p, i);
        prepare_hand_out(p, nb);
        const size_type rsize = small_index_to_size(i) - nb;
        chunk* r = chunk_plus(p, nb);
        set_size_and_prev_inuse_of_inuse(p, nb);
        set_size_and_prev_inuse_of_free(r, rsize);
        replace_victim(m, r, rsize);
        return user_pointer(p);
      }
      if (m.tree_map != 0) return tree_alloc_small(m, nb);
    }
  } else if (bytes >= max_request) {
    nb = ~size_type(0);  // no source can satisfy it
  } else {
    nb = pad_request(bytes);
    if (m.tree_map != 0) {
      if (void* mem = tree_alloc_large(m, nb)) return mem;
    }
  }

  const size_type vsize = m.victim_size;
  if (nb <= vsize) {
    const size_type rsize = vsize - nb;
    chunk* p = m.victim;
    if (rsize >= min_chunk) {
      prepare_hand_out(p, nb);
      chunk* r = m.victim = chunk_plus(p, nb);
      m.victim_size = rsize;
      set_size_and_prev_inuse_of_free(r, rsize);
      set_size_and_prev_inuse_of_inuse(p, nb);
    } else {
      prepare_hand_out(p, vsize);
      m.victim_size = 0;
      m.victim = nullptr;
      set_inuse_and_prev_inuse(p, vsize);
    }
    return user_pointer(p);
  }
  if (nb < m.top_size) return carve_from_top(m, nb);
  return grow_heap(m, nb);
}

// Merging of a chunk that is no longer in use, common to heap_free and recycle_chunk.
// `Counted`: heap_free's trimming and release countdown apply.
// pre: the state's lock is held; p's own status bits are those of an in-use chunk (or a direct one).
template <bool Counted>
[[gnu::always_inline]] inline void release_inline(heap_state& m, chunk* p, size_type psize, size_type phead) {
  chunk* next = chunk_plus(p, psize);
  // Both neighbours' tags are needed below: start the lines now, so that the two misses overlap.
  __builtin_prefetch(&next->head, 1);
  // A size that wraps round puts `next` below p, where nothing need be mapped: the order is tested
  // before any neighbour is read.
  if (!(byte_ptr(p) < byte_ptr(next))) corrupt_heap();
  if ((phead & prev_inuse_bit) == 0) {
    const size_type prevsize = p->prev_size;
    if ((phead & status_bits) == 0) {
      release_direct_chunk(m, p);
      return;
    }
    chunk* prev = chunk_minus(p, prevsize);
    if (!(byte_ptr(prev) < byte_ptr(p)) || !ok_address(m, prev)) corrupt_heap();
    psize += prevsize;
    p = prev;
    if (p != m.victim) {
      unlink_chunk(m, p, prevsize);
    } else if ((next->head & status_bits) == status_bits) {
      m.victim_size = psize;
      set_free_with_prev_inuse(p, psize, next);
      poison_free_payload(p, psize);
      return;
    }
  }
  const size_type nhead = next->head;
  if ((nhead & prev_inuse_bit) == 0) corrupt_heap();
  if ((nhead & inuse_bit) == 0) {
    if (next == m.top) {
      const size_type tsize = m.top_size += psize;
      m.top = p;
      p->head = tsize | prev_inuse_bit;
      if (p == m.victim) {
        m.victim = nullptr;
        m.victim_size = 0;
      }
      if (Counted && tsize > m.trim_trigger) trim_heap(m, 0);
      return;
    }
    if (next == m.victim) {
      const size_type dsize = m.victim_size += psize;
      m.victim = p;
      set_size_and_prev_inuse_of_free(p, dsize);
      poison_free_payload(p, dsize);
      return;
    }
    const size_type nsize = nhead & ~flag_mask;
    psize += nsize;
    unlink_chunk(m, next, nsize);
    set_size_and_prev_inuse_of_free(p, psize);
    if (p == m.victim) {
      m.victim_size = psize;
      poison_free_payload(p, psize);
      return;
    }
  } else {
    next->head = nhead & ~prev_inuse_bit;
    set_size_and_prev_inuse_of_free(p, psize);
  }
  if (__builtin_expect(is_small(psize), 1)) {
    insert_small(m, p, psize);
  } else {
    insert_large(m, p, psize);
    if (Counted && --m.release_countdown == 0) release_empty_segments(m);
  }
}

// pre: the state's lock is held (or the state is private to the caller).
[[gnu::always_inline]] inline void free_inline(heap_state& m, void* mem) {
  if (mem == nullptr) return;
  chunk* p = chunk_of(mem);
  // A heap that never obtained memory has no blocks: without this, its lowest address of 0 would
  // let any pointer through, to be taken for a direct chunk and unmapped.
  if (m.top == nullptr) corrupt_heap();
  if (!ok_address(m, p)) corrupt_heap();
  const size_type head = p->head;
  if ((head & status_bits) == prev_inuse_bit) corrupt_heap();  // a free chunk
  const size_type psize = head & ~flag_mask;
  count_in_use(0, psize);
  release_inline<true>(m, p, psize, head);
}

// The commonest release, handled without any call: an in-use chunk whose both neighbours are in
// use and whose size is small goes to the front of its bin. Returns false, having changed nothing,
// for every other case (merges, direct chunks, tree sizes, and whatever free_inline would abort
// on), which the caller hands to free_inline; the tests made here are a subset of its own.
// pre: the state's lock is held.
[[gnu::always_inline]] inline bool release_simple(heap_state& m, void* mem) {
  chunk* p = chunk_of(mem);
  if (m.top == nullptr || !ok_address(m, p)) return false;
  const size_type head = p->head;
  if ((head & status_bits) != status_bits) return false;
  const size_type psize = head & ~flag_mask;
  chunk* next = chunk_plus(p, psize);
  if (!(byte_ptr(p) < byte_ptr(next))) return false;  // tested before next is read, as above
  const size_type nhead = next->head;
  if ((nhead & status_bits) != status_bits || !is_small(psize)) return false;
  count_in_use(0, psize);
  next->head = nhead & ~prev_inuse_bit;
  set_size_and_prev_inuse_of_free(p, psize);
  insert_small(m, p, psize);
  return true;
}

// The commonest allocation, handled without any call: a chunk from the exact or the next small
// bin. Null, having changed nothing, when the request takes another path (the caller then runs
// malloc_inline); otherwise exactly what malloc_inline does for it.
// pre: the state's lock is held.
[[gnu::always_inline]] inline void* malloc_simple(heap_state& m, size_type bytes, size_type& size) {
  if (bytes > max_small_request) return nullptr;
  unsigned idx = small_index(request_to_chunk(bytes));
  const std::uint32_t bits = m.small_map >> idx;
  if ((bits & 3u) == 0) return nullptr;
  idx += ~bits & 1u;
  chunk* b = small_bin_at(m, idx);
  chunk* p = b->next_free;
  size = small_index_to_size(idx);
  __builtin_prefetch(chunk_plus(p, size), 1);
  if (!ok_address(m, p)) corrupt_heap();
  unlink_first_small(m, b, p, idx);
  prepare_hand_out(p, size);
  set_inuse_and_prev_inuse(p, size);
  return user_pointer(p);
}

// Before the lock is taken: starts the line of the chunk being released on its way, so that its
// miss overlaps the lock's exchange instead of following it. A prefetch reads nothing and never
// faults, whatever the pointer.
[[gnu::always_inline]] inline void prefetch_for_release(void* mem) {
  // The head word, by plain address arithmetic: the pointer is not checked yet.
  if (mem != nullptr) __builtin_prefetch(static_cast<char*>(mem) - user_offset + word, 1);
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_HEAP_OPS_HPP
