// The heap state, the process-wide parameters and the internal operations on them.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_HEAP_STATE_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_HEAP_STATE_HPP

#include <atomic>
#include <cstdint>

#include "detail/chunk.hpp"
#include "detail/spin_lock.hpp"

namespace zorvic {
namespace container {
namespace detail {

// One heap. Invariants (checked by check_heap):
//   small_map bit i  <=>  small bin i non-empty;  tree_map bit i  <=>  tree_bins[i] != null
//   victim == null  <=>  victim_size == 0; the victim is free and in no bin
//   top == null before the first region; afterwards the top is free, in no bin, its head
//   carries prev-in-use and top + top_size + top_reserve == end of the newest segment
//   footprint == sum of segment sizes + direct_bytes
struct heap_state {
  std::uint32_t small_map = 0;
  std::uint32_t tree_map = 0;
  size_type victim_size = 0;
  size_type top_size = 0;  // excludes the top reserve
  char* lowest_address = nullptr;
  chunk* victim = nullptr;
  chunk* top = nullptr;
  size_type trim_trigger = 0;
  size_type release_countdown = 0;
  size_type stamp = 0;
  // Bin i's list head is the pseudo-chunk at small_bins[2 i]: its link words are 2i+2, 2i+3.
  chunk* small_bins[(small_bin_count + 1) * 2] = {};
  chunk* tree_bins[tree_bin_count] = {};
  std::atomic<size_type> footprint{0};  // read without the lock
  size_type peak_footprint = 0;
  // Read without the lock (whether to take it), changed under it (a batch suspends direct chunks).
  std::atomic<size_type> state_flags{0};
  std::atomic<std::uint32_t> lock_word{0};
  segment segments = {nullptr, 0, nullptr, 0};
  size_type direct_bytes = 0;  // the part of footprint held by direct regions
};

// Set once under global_lock_word; mallopt may later write single fields without a lock.
struct heap_params {
  std::atomic<size_type> stamp{0};  // 0: not yet initialised
  std::atomic<size_type> page_size{0};
  std::atomic<size_type> granularity{0};
  std::atomic<size_type> direct_threshold{0};
  std::atomic<size_type> trim_threshold{0};
  std::atomic<size_type> default_flags{0};
};

extern heap_state global_heap;
extern heap_params params;
extern std::atomic<std::uint32_t> global_lock_word;
// Bytes (chunk sizes) in chunks handed out through the exported functions. Changed only under
// the heap's lock, read without it: a plain load and store, no locked read-modify-write.
extern std::atomic<size_type> in_use_counter;
inline void count_in_use(size_type added, size_type removed) {
  in_use_counter.store(in_use_counter.load(std::memory_order_relaxed) + added - removed,
                       std::memory_order_relaxed);
}

inline size_type param(const std::atomic<size_type>& p) { return p.load(std::memory_order_relaxed); }

// Initialises the parameters on first use; abort()s if the page size or the granularity is not
// a power of two.
void initialise_params_slow();
inline void ensure_initialised() {
  if (params.stamp.load(std::memory_order_acquire) == 0) initialise_params_slow();
}

[[noreturn, gnu::cold]] void corrupt_heap();  // abort()
inline bool ok_address(const heap_state& m, const void* p) {
  return static_cast<const char*>(p) >= m.lowest_address;
}

// Core (no locks taken unless said).
void* heap_malloc(heap_state& m, size_type bytes);
void heap_free(heap_state& m, void* mem);
void recycle_chunk(heap_state& m, chunk* p, size_type size);
void* heap_memalign(heap_state& m, size_type alignment, size_type bytes);  // locks itself

// System memory; all under the state's lock. The rare ones are cold for the hot paths that call them.
[[gnu::cold]] void* grow_heap(heap_state& m, size_type nb);
void* direct_alloc(heap_state& m, size_type nb);
bool release_region(char* address, size_type size);
[[gnu::cold]] bool release_direct_chunk(heap_state& m, chunk* p);
[[gnu::cold]] int trim_heap(heap_state& m, size_type pad);
[[gnu::cold]] size_type release_empty_segments(heap_state& m);
void* extend_segment_down(heap_state& m, char* new_base, char* old_base, size_type nb);
void link_new_segment(heap_state& m, char* base, size_type size);
void remake_top(heap_state& m, chunk* p, size_type size);
// p, a chunk of its own region, when it can stay as it is for chunk size nb; else null.
chunk* direct_keep_check(chunk* p, size_type nb);
segment* segment_holding(heap_state& m, const void* address);

// Usable bytes of a live block.
inline size_type usable_size(const void* mem) {
  const chunk* p = chunk_of(mem);
  return chunk_size(p) - (is_direct(p) ? direct_overhead : chunk_overhead);
}

// Takes the state's lock when its flags ask for it.
class state_lock {
 public:
  explicit state_lock(heap_state& m)
      : m_(m), locked_((m.state_flags.load(std::memory_order_relaxed) & use_lock_flag) != 0) {
    if (locked_) acquire_lock(m_.lock_word);
  }
  ~state_lock() {
    if (locked_) release_lock(m_.lock_word);
  }
  state_lock(const state_lock&) = delete;
  state_lock& operator=(const state_lock&) = delete;

 private:
  heap_state& m_;
  bool locked_;
};

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_HEAP_STATE_HPP
