// The allocator core: parameter initialisation, allocation, release and aligned allocation.
#include <cstdlib>

#include "detail/bins.hpp"
#include "detail/heap_state.hpp"
#include "detail/os.hpp"

namespace zorvic {
namespace container {
namespace detail {

heap_state global_heap;
heap_params params;
std::atomic<std::uint32_t> global_lock_word{0};
std::atomic<size_type> in_use_counter{0};

void corrupt_heap() { std::abort(); }

namespace {

bool is_power_of_two(size_type x) { return x != 0 && (x & (x - 1)) == 0; }

// Any nonzero value with bit 3 set and the low three bits clear; only marks the parameters as
// initialised and is copied into the state.
size_type make_stamp(unsigned long ticks) {
  const size_type mixed = static_cast<size_type>(ticks) ^ static_cast<size_type>(0x58ABC5EDu);
  return (mixed | 8u) & ~size_type(7);
}

}  // namespace

void initialise_params_slow() {
  acquire_lock(global_lock_word);
  if (params.stamp.load(std::memory_order_relaxed) == 0) {
    const size_type page = os::current.page_size();
    const size_type granularity = default_granularity;
    if (!is_power_of_two(page) || !is_power_of_two(granularity)) std::abort();
    params.page_size.store(page, std::memory_order_relaxed);
    params.granularity.store(granularity, std::memory_order_relaxed);
    params.direct_threshold.store(default_direct_threshold, std::memory_order_relaxed);
    params.trim_threshold.store(default_trim_threshold, std::memory_order_relaxed);
    params.default_flags.store(use_direct_flag | use_lock_flag, std::memory_order_relaxed);
    global_heap.state_flags = use_direct_flag | use_lock_flag;
    global_heap.lock_word.store(0, std::memory_order_relaxed);
    params.stamp.store(make_stamp(os::current.tick_count()), std::memory_order_release);
  }
  release_lock(global_lock_word);
}

namespace {

// Splits the top: the front nb bytes are handed out.
void* carve_from_top(heap_state& m, size_type nb) {
  const size_type rsize = m.top_size -= nb;
  chunk* p = m.top;
  prepare_hand_out(p, nb);
  chunk* r = m.top = chunk_plus(p, nb);
  r->head = rsize | prev_inuse_bit;
  set_size_and_prev_inuse_of_inuse(p, nb);
  return user_pointer(p);
}

// Hands out chunk v (already unlinked) for nb bytes, with remainder rsize; the remainder becomes
// the victim when `to_victim`, else it goes to its bin.
void* hand_out(heap_state& m, chunk* v, size_type nb, size_type rsize, bool to_victim) {
  prepare_hand_out(v, rsize < min_chunk ? nb + rsize : nb);
  if (rsize < min_chunk) {
    set_inuse_and_prev_inuse(v, rsize + nb);
  } else {
    chunk* r = chunk_plus(v, nb);
    set_size_and_prev_inuse_of_inuse(v, nb);
    set_size_and_prev_inuse_of_free(r, rsize);
    if (to_victim)
      replace_victim(m, r, rsize);
    else
      insert_chunk(m, r, rsize);
  }
  return user_pointer(v);
}

void check_candidate(const heap_state& m, chunk* v, size_type nb) {
  if (!ok_address(m, v) || !(byte_ptr(v) < byte_ptr(v) + nb)) corrupt_heap();
}

// A small request that neither its bins nor the victim can serve: the smallest chunk of the
// lowest non-empty tree bin; the remainder becomes the victim.
void* tree_alloc_small(heap_state& m, size_type nb) {
  const unsigned i = lowest_bit_index(m.tree_map);
  chunk* v = m.tree_bins[i];
  chunk* t = v;
  size_type rsize = chunk_size(t) - nb;
  while ((t = leftmost_child(t)) != nullptr) {
    const size_type trem = chunk_size(t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
  }
  check_candidate(m, v, nb);
  unlink_large(m, v);
  return hand_out(m, v, nb, rsize, true);
}

// Best fit among the tree bins for a large request; null when the victim fits at least as well.
void* tree_alloc_large(heap_state& m, size_type nb) {
  chunk* v = nullptr;
  size_type rsize = size_type(0) - nb;  // no candidate yet
  const unsigned idx = tree_index(nb);
  chunk* t = m.tree_bins[idx];
  if (t != nullptr) {
    size_type key = nb << tree_key_shift(idx);
    chunk* rst = nullptr;  // the deepest untaken right subtree
    for (;;) {
      const size_type trem = chunk_size(t) - nb;
      if (trem < rsize) {
        v = t;
        rsize = trem;
        if (rsize == 0) {
          t = nullptr;  // exact fit
          break;
        }
      }
      chunk* rt = t->child[1];
      t = t->child[key_bit(key)];
      if (rt != nullptr && rt != t) rst = rt;
      if (t == nullptr) {
        t = rst;
        break;
      }
      key <<= 1;
    }
  }
  if (t == nullptr && v == nullptr) {
    const std::uint32_t above = bits_above(index_bit(idx)) & m.tree_map;
    if (above != 0) t = m.tree_bins[lowest_bit_index(above)];
  }
  while (t != nullptr) {
    const size_type trem = chunk_size(t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
    t = leftmost_child(t);
  }
  if (v == nullptr || !(rsize < m.victim_size - nb)) return nullptr;
  check_candidate(m, v, nb);
  unlink_large(m, v);
  return hand_out(m, v, nb, rsize, false);
}

// Merging of a chunk that is no longer in use, common to heap_free and recycle_chunk.
// `counted`: heap_free's trimming and release countdown apply.
void release_chunk(heap_state& m, chunk* p, size_type psize, bool counted) {
  chunk* next = chunk_plus(p, psize);
  if (!prev_inuse(p)) {
    const size_type prevsize = p->prev_size;
    if (is_direct(p)) {
      release_direct_chunk(m, p);
      return;
    }
    chunk* prev = chunk_minus(p, prevsize);
    psize += prevsize;
    p = prev;
    if (!ok_address(m, prev)) corrupt_heap();
    if (p != m.victim) {
      unlink_chunk(m, p, prevsize);
    } else if ((next->head & status_bits) == status_bits) {
      m.victim_size = psize;
      set_free_with_prev_inuse(p, psize, next);
      poison_free_payload(p, psize);
      return;
    }
  }
  if (!(byte_ptr(p) < byte_ptr(next)) || !prev_inuse(next)) corrupt_heap();
  if (!inuse_bit_set(next)) {
    if (next == m.top) {
      const size_type tsize = m.top_size += psize;
      m.top = p;
      p->head = tsize | prev_inuse_bit;
      if (p == m.victim) {
        m.victim = nullptr;
        m.victim_size = 0;
      }
      if (counted && tsize > m.trim_trigger) trim_heap(m, 0);
      return;
    }
    if (next == m.victim) {
      const size_type dsize = m.victim_size += psize;
      m.victim = p;
      set_size_and_prev_inuse_of_free(p, dsize);
      poison_free_payload(p, dsize);
      return;
    }
    const size_type nsize = chunk_size(next);
    psize += nsize;
    unlink_chunk(m, next, nsize);
    set_size_and_prev_inuse_of_free(p, psize);
    if (p == m.victim) {
      m.victim_size = psize;
      poison_free_payload(p, psize);
      return;
    }
  } else {
    set_free_with_prev_inuse(p, psize, next);
  }
  insert_chunk(m, p, psize);
  if (counted && !is_small(psize) && --m.release_countdown == 0) release_empty_segments(m);
}

}  // namespace

void* heap_malloc(heap_state& m, size_type bytes) {
  size_type nb;
  if (bytes <= max_small_request) {
    nb = request_to_chunk(bytes);
    unsigned idx = small_index(nb);
    const std::uint32_t bits = m.small_map >> idx;
    if ((bits & 3u) != 0) {
      // Exact or next size: handed out whole, no split.
      idx += ~bits & 1u;
      chunk* b = small_bin_at(m, idx);
      chunk* p = b->next_free;
      if (!ok_address(m, p)) corrupt_heap();
      unlink_first_small(m, b, p, idx);
      prepare_hand_out(p, small_index_to_size(idx));
      set_inuse_and_prev_inuse(p, small_index_to_size(idx));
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

  if (nb <= m.victim_size) {
    const size_type rsize = m.victim_size - nb;
    chunk* p = m.victim;
    prepare_hand_out(p, rsize >= min_chunk ? nb : m.victim_size);
    if (rsize >= min_chunk) {
      chunk* r = m.victim = chunk_plus(p, nb);
      m.victim_size = rsize;
      set_size_and_prev_inuse_of_free(r, rsize);
      set_size_and_prev_inuse_of_inuse(p, nb);
    } else {
      const size_type dvs = m.victim_size;
      m.victim_size = 0;
      m.victim = nullptr;
      set_inuse_and_prev_inuse(p, dvs);
    }
    return user_pointer(p);
  }
  if (nb < m.top_size) return carve_from_top(m, nb);
  return grow_heap(m, nb);
}

void heap_free(heap_state& m, void* mem) {
  if (mem == nullptr) return;
  chunk* p = chunk_of(mem);
  // A heap that never obtained memory has no blocks: without this, its lowest address of 0 would
  // let any pointer through, to be taken for a direct chunk and unmapped.
  if (m.top == nullptr) corrupt_heap();
  if (!ok_address(m, p) || !is_inuse(p)) corrupt_heap();
  const size_type psize = chunk_size(p);
  count_in_use(0, psize);
  release_chunk(m, p, psize, true);
}

void recycle_chunk(heap_state& m, chunk* p, size_type size) { release_chunk(m, p, size, false); }

void* heap_memalign(heap_state& m, size_type alignment, size_type bytes) {
  // No power of two above the top bit exists to round to (the doubling below would wrap to 0 and
  // never end), and no such alignment can be served.
  if (alignment > (size_type(1) << (size_bits - 1))) return nullptr;
  if (alignment < min_chunk) alignment = min_chunk;
  if ((alignment & (alignment - 1)) != 0) {
    size_type a = min_chunk;
    while (a < alignment) a <<= 1;
    alignment = a;
  }
  if (bytes >= max_request - alignment) return nullptr;
  const size_type nb = request_to_chunk(bytes);
  const size_type req = nb + alignment + min_chunk - chunk_overhead;
  void* mem;
  {
    state_lock lock(m);
    mem = heap_malloc(m, req);
  }
  if (mem == nullptr) return nullptr;

  state_lock lock(m);
  chunk* p = chunk_of(mem);
  if ((reinterpret_cast<size_type>(mem) & (alignment - 1)) != 0) {
    // The first aligned position at least a minimum chunk after p; the lead is given back.
    char* br = byte_ptr(chunk_of(reinterpret_cast<void*>((reinterpret_cast<size_type>(mem) + alignment - 1) &
                                                      (0 - alignment))));
    char* pos = static_cast<size_type>(br - byte_ptr(p)) >= min_chunk ? br : br + alignment;
    chunk* newp = chunk_at(pos);
    const size_type leadsize = static_cast<size_type>(pos - byte_ptr(p));
    const size_type newsize = chunk_size(p) - leadsize;
    if (is_direct(p)) {
      newp->prev_size = p->prev_size + leadsize;
      newp->head = newsize;
    } else {
      set_inuse(newp, newsize);
      set_inuse(p, leadsize);
      recycle_chunk(m, p, leadsize);
    }
    p = newp;
  }
  if (!is_direct(p)) {
    const size_type size = chunk_size(p);
    if (size > nb + min_chunk) {
      const size_type remainder_size = size - nb;
      chunk* remainder = chunk_plus(p, nb);
      set_inuse(p, nb);
      set_inuse(remainder, remainder_size);
      recycle_chunk(m, remainder, remainder_size);
    }
  }
  return user_pointer(p);
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic
