// The exported allocation entry points on the global heap.
#include "zorvic/container/allocator.hpp"

#include <new>

#include "detail/extensions.hpp"
#include "detail/heap_ops.hpp"
#include "detail/heap_walk.hpp"

namespace zorvic {
namespace container {

using detail::global_heap;
using detail::in_use_counter;
using detail::size_type;

namespace {

// A new block as the allocation command's new_block makes it (limit = preferred = bytes),
// counted in in_use_counter; the state's lock is held (or not wanted).
void* allocate_counted_unlocked(size_type bytes) {
  size_type received;
  return detail::allocate_block(global_heap, bytes, bytes, received);
}
// The same under the lock.
void* allocate_counted(size_type bytes) {
  detail::state_lock lock(global_heap);
  return allocate_counted_unlocked(bytes);
}

// The general paths of dlmalloc_malloc and dlmalloc_free once the lock is held: they finish the
// operation and release the lock.
[[gnu::noinline]] void* allocate_counted_held(size_type bytes) {
  void* mem = allocate_counted_unlocked(bytes);
  detail::release_lock(global_heap.lock_word);
  return mem;
}
[[gnu::noinline]] void release_held(void* block) {
  detail::free_inline(global_heap, block);
  detail::release_lock(global_heap.lock_word);
}
// The lock's first attempt failed: wait for it as acquire_lock does after that attempt.
[[gnu::noinline]] void* allocate_contended(size_type bytes) {
  detail::acquire_lock_slow(global_heap.lock_word);
  return allocate_counted_held(bytes);
}
[[gnu::noinline]] void release_contended(void* block) {
  detail::acquire_lock_slow(global_heap.lock_word);
  release_held(block);
}
// The flags ask for no lock.
[[gnu::noinline]] void release_unlocked(void* block) { detail::free_inline(global_heap, block); }
[[gnu::noinline]] void* allocate_unlocked(size_type bytes) { return allocate_counted_unlocked(bytes); }
[[gnu::noinline]] void* allocate_initialising(size_type bytes) {
  detail::ensure_initialised();
  return allocate_counted(bytes);
}

inline bool lock_wanted() {
  return (global_heap.state_flags.load(std::memory_order_relaxed) & detail::use_lock_flag) != 0;
}
// The lock's first attempt; true when it took the lock.
inline bool lock_at_once() { return detail::try_lock_once(global_heap.lock_word); }

}  // namespace

// The commonest cases run straight through, without a call or a stack frame; everything else
// leaves for a general path (with the lock already held once it was taken). Either way the result
// is the allocation command's with new_block, object size 1 and limit = preferred = bytes: the
// straight path serves only what heap_malloc serves from the exact or the next small bin, exactly
// as heap_malloc does.
void* dlmalloc_malloc(std::size_t bytes) {
  if (__builtin_expect(detail::params.stamp.load(std::memory_order_acquire) == 0, 0))
    return allocate_initialising(bytes);
  if (__builtin_expect(!lock_wanted(), 0)) return allocate_unlocked(bytes);
  if (__builtin_expect(!lock_at_once(), 0)) return allocate_contended(bytes);
  size_type size;
  void* mem = detail::malloc_simple(global_heap, bytes, size);
  if (__builtin_expect(mem == nullptr, 0)) return allocate_counted_held(bytes);
  detail::count_in_use(size, 0);
  detail::release_lock(global_heap.lock_word);
  return mem;
}

void dlmalloc_free(void* block) {
  if (block == nullptr) return;
  detail::prefetch_for_release(block);
  if (__builtin_expect(!lock_wanted(), 0)) return release_unlocked(block);
  if (__builtin_expect(!lock_at_once(), 0)) return release_contended(block);
  if (__builtin_expect(!detail::release_simple(global_heap, block), 0)) return release_held(block);
  detail::release_lock(global_heap.lock_word);
}

void* dlmalloc_memalign(std::size_t bytes, std::size_t alignment) {
  detail::ensure_initialised();
  if (alignment <= detail::chunk_align) return allocate_counted(bytes);
  void* mem = detail::heap_memalign(global_heap, alignment, bytes);
  if (mem != nullptr) {
    detail::state_lock lock(global_heap);
    detail::count_in_use(detail::chunk_size(detail::chunk_of(mem)), 0);
  }
  return mem;
}

std::size_t dlmalloc_size(const void* block) { return detail::usable_size(block); }

std::size_t dlmalloc_chunksize(const void* block) { return detail::chunk_size(detail::chunk_of(block)); }

std::size_t dlmalloc_footprint() { return global_heap.footprint.load(std::memory_order_relaxed); }

std::size_t dlmalloc_allocated_memory() {
  detail::ensure_initialised();
  detail::state_lock lock(global_heap);
  return detail::allocated_memory(global_heap);
}

std::size_t dlmalloc_in_use_memory() { return in_use_counter.load(std::memory_order_relaxed); }

int dlmalloc_all_deallocated() { return in_use_counter.load(std::memory_order_relaxed) == 0 ? 1 : 0; }

zorvic_cont_malloc_stats_impl dlmalloc_malloc_stats() {
  detail::ensure_initialised();
  detail::state_lock lock(global_heap);
  return detail::malloc_stats(global_heap);
}

int dlmalloc_trim(std::size_t pad) {
  detail::ensure_initialised();
  detail::state_lock lock(global_heap);
  return detail::trim_heap(global_heap, pad);
}

int dlmalloc_mallopt(int param, int value) {
  detail::ensure_initialised();
  const size_type v = static_cast<size_type>(static_cast<std::ptrdiff_t>(value));  // -1: the largest size
  switch (param) {
    case -1:
      detail::params.trim_threshold.store(v, std::memory_order_relaxed);
      return 1;
    case -2:
      if (v == 0 || (v & (v - 1)) != 0 || v < detail::param(detail::params.page_size)) return 0;
      detail::params.granularity.store(v, std::memory_order_relaxed);
      return 1;
    case -3:
      detail::params.direct_threshold.store(v, std::memory_order_relaxed);
      return 1;
    default:
      return 0;
  }
}

int dlmalloc_malloc_check() {
  detail::ensure_initialised();
  return 1;
}

void* dlmalloc_sync_create() {
  detail::ensure_initialised();
  void* mem = allocate_counted(sizeof(std::atomic<std::uint32_t>));
  if (mem != nullptr) new (mem) std::atomic<std::uint32_t>(0);
  return mem;
}

void dlmalloc_sync_destroy(void* sync) {
  // Released as dlmalloc_free releases it, without a call through the exported name.
  if (sync == nullptr) return;
  detail::state_lock lock(global_heap);
  detail::free_inline(global_heap, sync);
}

bool dlmalloc_sync_lock(void* sync) {
  detail::acquire_lock(*static_cast<std::atomic<std::uint32_t>*>(sync));
  return true;
}

void dlmalloc_sync_unlock(void* sync) {
  detail::release_lock(*static_cast<std::atomic<std::uint32_t>*>(sync));
}

bool dlmalloc_global_sync_lock() {
  detail::ensure_initialised();
  detail::acquire_lock(detail::global_lock_word);
  return true;
}

void dlmalloc_global_sync_unlock() { detail::release_lock(detail::global_lock_word); }

}  // namespace container
}  // namespace zorvic
