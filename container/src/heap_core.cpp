// The allocator core: parameter initialisation, allocation, release and aligned allocation.
#include <cstdlib>

#include "detail/heap_ops.hpp"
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

// A fork copies the heap as the other threads left it: one caught inside an operation would leave
// the child's copy of its lock held for ever, and the heap's lists half changed. The fork waits
// instead until both locks are free, holding them (the heap's first, as everywhere) across the
// fork; both processes then release their copies.
void lock_for_fork() {
  acquire_lock(global_heap.lock_word);
  acquire_lock(global_lock_word);
}
void unlock_after_fork() {
  release_lock(global_lock_word);
  release_lock(global_heap.lock_word);
}
// At load, before any thread of the program can hold either lock.
[[maybe_unused]] const bool fork_handlers_registered =
    (os::on_fork(&lock_for_fork, &unlock_after_fork, &unlock_after_fork), true);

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
    const size_type granularity = os::current.granularity();
    if (!is_power_of_two(page) || !is_power_of_two(granularity)) std::abort();
    params.page_size.store(page, std::memory_order_relaxed);
    params.granularity.store(granularity, std::memory_order_relaxed);
    params.direct_threshold.store(default_direct_threshold, std::memory_order_relaxed);
    params.trim_threshold.store(default_trim_threshold, std::memory_order_relaxed);
    params.default_flags.store(use_direct_flag | use_lock_flag, std::memory_order_relaxed);
    global_heap.state_flags.store(use_direct_flag | use_lock_flag, std::memory_order_relaxed);
    global_heap.lock_word.store(0, std::memory_order_relaxed);
    params.stamp.store(make_stamp(os::current.tick_count()), std::memory_order_release);
  }
  release_lock(global_lock_word);
}

namespace {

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

}  // namespace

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

void* heap_malloc(heap_state& m, size_type bytes) { return malloc_inline(m, bytes); }

void heap_free(heap_state& m, void* mem) { free_inline(m, mem); }

void recycle_chunk(heap_state& m, chunk* p, size_type size) { release_inline<false>(m, p, size, p->head); }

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
    char* br = byte_ptr(chunk_of(
        reinterpret_cast<void*>((reinterpret_cast<size_type>(mem) + alignment - 1) & (0 - alignment))));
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
