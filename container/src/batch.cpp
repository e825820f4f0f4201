// Batch allocation into memory chains, and their release.
#include "detail/extensions.hpp"

namespace zorvic {
namespace container {
namespace detail {

namespace {

void*& link_of(void* block) { return *static_cast<void**>(block); }

// While a batch runs, no chunk may come from a region of its own: the pieces of a run are
// ordinary chunks side by side. The flag is put back as it was, whatever the outcome.
class no_direct_chunks {
 public:
  explicit no_direct_chunks(heap_state& m)
      : m_(m), was_set_((m.state_flags.load(std::memory_order_relaxed) & use_direct_flag) != 0) {
    set(m_.state_flags.load(std::memory_order_relaxed) & ~use_direct_flag);
  }
  ~no_direct_chunks() {
    if (was_set_) set(m_.state_flags.load(std::memory_order_relaxed) | use_direct_flag);
  }
  no_direct_chunks(const no_direct_chunks&) = delete;
  no_direct_chunks& operator=(const no_direct_chunks&) = delete;

 private:
  // Under the lock: a plain store, no locked read-modify-write.
  void set(size_type flags) { m_.state_flags.store(flags, std::memory_order_relaxed); }
  heap_state& m_;
  bool was_set_;
};

// The chain as the call found it; undo() releases what the call appended and puts it back.
class chain_entry {
 public:
  chain_entry(heap_state& m, zorvic_cont_memchain_impl& chain)
      : m_(m), chain_(chain), count_(chain.count), last_(chain.last), successor_(*chain.last) {}

  void undo() {
    void* b = *last_;
    for (size_type n = chain_.count - count_; n > 0; --n) {
      void* next = link_of(b);
      heap_free(m_, b);
      b = next;
    }
    *last_ = successor_;
    chain_.last = last_;
    chain_.count = count_;
  }

 private:
  heap_state& m_;
  zorvic_cont_memchain_impl& chain_;
  size_type count_;
  void** last_;
  void* successor_;
};

// Carves chunk c (in use, `size` bytes) into n pieces of the sizes piece(0..n-2), the last taking
// the rest, links them and appends them after the chain's last link.
template <class Piece>
void carve_and_append(zorvic_cont_memchain_impl& chain, chunk* c, size_type size, size_type n, Piece piece) {
  void* first = user_pointer(c);
  chunk* q = c;
  for (size_type i = 0; i + 1 < n; ++i) {
    const size_type s = piece(i);
    chunk* next = chunk_plus(q, s);
    set_size_and_prev_inuse_of_inuse(q, s);
    link_of(user_pointer(q)) = user_pointer(next);
    size -= s;
    q = next;
  }
  set_size_and_prev_inuse_of_inuse(q, size);
  void*& last_link = link_of(user_pointer(q));
  last_link = *chain.last;
  *chain.last = first;
  chain.last = &last_link;
  chain.count += n;
}

// One chunk of `bytes` chunk bytes for a run, counted; null when the heap has none.
chunk* run_chunk(heap_state& m, size_type bytes) {
  void* mem = heap_malloc(m, bytes - chunk_overhead);
  if (mem == nullptr) return nullptr;
  chunk* c = chunk_of(mem);
  count_in_use(chunk_size(c), 0);
  return c;
}

}  // namespace

bool multialloc_nodes(heap_state& m, size_type count, size_type element_size, size_type contiguous,
                      zorvic_cont_memchain_impl& chain) {
  if (element_size == 0) return false;
  if (contiguous != 0 && contiguous != all_contiguous && count < contiguous) return false;
  const size_type enb = request_to_chunk_or_never(element_size);
  size_type k = contiguous;
  if (contiguous == all_contiguous) {
    k = count;
  } else if (contiguous == 0) {
    k = batch_run_budget / enb;
    if (k == 0) k = 1;
  }
  size_type run_bytes;
  if (__builtin_mul_overflow(enb, k, &run_bytes)) return false;
  no_direct_chunks flag(m);
  chain_entry entry(m, chain);
  for (size_type left = count; left != 0;) {
    const size_type j = left < k ? left : k;
    chunk* c = run_chunk(m, j * enb);
    if (c == nullptr) {
      entry.undo();
      return false;
    }
    carve_and_append(chain, c, chunk_size(c), j, [enb](size_type) { return enb; });
    left -= j;
  }
  return true;
}

bool multialloc_arrays(heap_state& m, size_type count, const size_type* sizes, size_type element_size,
                       size_type contiguous, zorvic_cont_memchain_impl& chain) {
  if (element_size == 0) return false;
  const size_type maxn = max_request / element_size;
  size_type budget = batch_run_budget;
  if (contiguous == all_contiguous) {
    budget = all_contiguous_budget;
  } else if (contiguous != 0) {
    if (maxn < contiguous) return false;
    budget = element_size * contiguous;
  }
  no_direct_chunks flag(m);
  chain_entry entry(m, chain);
  const auto chunk_for = [&](size_type i) { return request_to_chunk(sizes[i] * element_size); };
  for (size_type i = 0; i < count;) {
    // Gather blocks while they fit in the budget; a first block that alone exceeds it goes alone.
    // The sum is checked: it could otherwise wrap round to a small chunk that the pieces overrun.
    const size_type first = i;
    size_type total = 0;
    bool failed = false;
    for (; i < count; ++i) {
      if (sizes[i] > maxn) {
        failed = true;
        break;
      }
      size_type with, needed;
      if (__builtin_add_overflow(total, chunk_for(i), &with) ||
          __builtin_add_overflow(with, chunk_overhead, &needed)) {
        failed = true;
        break;
      }
      if (needed > budget) {
        if (i == first) {
          total = with;
          ++i;
        }
        break;
      }
      total = with;
    }
    chunk* c = failed ? nullptr : run_chunk(m, total);
    if (c == nullptr) {
      entry.undo();
      return false;
    }
    carve_and_append(chain, c, chunk_size(c), i - first, [&](size_type n) { return chunk_for(first + n); });
  }
  return true;
}

namespace {

// The run that starts with chunk p (checked, `size` bytes) absorbs the blocks that follow it in
// the chain while each lies right after or right before the run; `follower` ends as the first
// block not absorbed. Chunks of their own regions are never merged.
chunk* merge_run(heap_state& m, chunk* p, size_type& size, void*& follower) {
  if (is_direct(p)) return p;
  while (follower != nullptr) {
    chunk* c = chunk_of(follower);
    if (c == chunk_plus(p, size)) {
      check_inuse_chunk(m, c);
      size += chunk_size(c);
      p->head = (p->head & prev_inuse_bit) | size | inuse_bit;
    } else if (byte_ptr(c) < byte_ptr(p) && ok_address(m, c) && is_inuse(c) && !is_direct(c) &&
               chunk_plus(c, chunk_size(c)) == p) {
      check_inuse_chunk(m, c);
      size += chunk_size(c);
      c->head = (c->head & prev_inuse_bit) | size | inuse_bit;
      p = c;
    } else {
      break;
    }
    follower = link_of(follower);
  }
  return p;
}

}  // namespace

void multidealloc(heap_state& m, zorvic_cont_memchain_impl& chain) {
  void* b = chain.root;
  while (b != nullptr) {
    chunk* p = chunk_of(b);
    check_inuse_chunk(m, p);
    size_type size = chunk_size(p);
    void* follower = link_of(b);
    p = merge_run(m, p, size, follower);
    count_in_use(0, size);
    recycle_chunk(m, p, size);
    b = follower;
  }
  if (m.top_size > m.trim_trigger) trim_heap(m, 0);
  chain = zorvic_cont_memchain_impl{0, nullptr, &chain.root};
}

}  // namespace detail

int dlmalloc_multialloc_nodes(std::size_t count, std::size_t element_size, std::size_t contiguous,
                              zorvic_cont_memchain_impl* chain) {
  detail::ensure_initialised();
  detail::state_lock lock(detail::global_heap);
  return detail::multialloc_nodes(detail::global_heap, count, element_size, contiguous, *chain) ? 1 : 0;
}

int dlmalloc_multialloc_arrays(std::size_t count, const std::size_t* sizes, std::size_t element_size,
                               std::size_t contiguous, zorvic_cont_memchain_impl* chain) {
  detail::ensure_initialised();
  detail::state_lock lock(detail::global_heap);
  return detail::multialloc_arrays(detail::global_heap, count, sizes, element_size, contiguous, *chain) ? 1
                                                                                                        : 0;
}

void dlmalloc_multidealloc(zorvic_cont_memchain_impl* chain) {
  detail::state_lock lock(detail::global_heap);
  detail::multidealloc(detail::global_heap, *chain);
}

}  // namespace container
}  // namespace zorvic
