// The per-thread cache of recently freed blocks below 1 KiB in front of the thread's arena: a list per
// chunk size, linked through the blocks' first word, bounded in count and in bytes. Cached blocks
// stay in use as far as their arena is concerned. Blocks of other arenas are cached too: handed
// out again by the thread that released them, they cost no queue and no lock, and memory that
// threads pass around is reused where it is released instead of piling up in its arena while
// every other arena grows. A block goes to its own arena when it leaves the cache unused.
#ifndef ZORVIC_MALLOC_SRC_THREAD_CACHE_HPP
#define ZORVIC_MALLOC_SRC_THREAD_CACHE_HPP

#include <cstdint>

#include "arenas.hpp"
#include "detail/bins.hpp"

namespace zorvic {
namespace process_heap {

// One bin per chunk size (a multiple of the alignment) below twice the core's small sizes: 1 KiB,
// which serves requests up to 1000 bytes (1004 on i386). The sizes above the small ones are the
// core's smallest tree sizes, each allocation and release of which takes a tree search under the
// arena's lock: caching them too took the 5 % of requests of 8 to 512 bytes that have such chunks
// (489 to 512) off that path.
constexpr unsigned cache_bins = 2 * container::detail::small_bin_count;
constexpr size_type cache_chunk_limit = size_type(cache_bins) << container::detail::small_bin_shift;
// The largest request whose chunk the cache takes (as max_small_request is for the small bins).
constexpr size_type cache_max_request =
    cache_chunk_limit - 1 - container::detail::align_mask - container::detail::chunk_overhead;
inline bool cache_size(size_type chunk_size) { return chunk_size < cache_chunk_limit; }
inline unsigned cache_index(size_type chunk_size) {
  return static_cast<unsigned>(chunk_size >> container::detail::small_bin_shift);
}
constexpr unsigned cache_bin_limit = 32;           // blocks of one size
constexpr size_type cache_byte_limit = 64 * 1024;  // chunk bytes in all
// Blocks taken from the arena at once: a miss in a bin takes one more than its last refill while
// the cache keeps using them up, up to the limit; a bin that had to leave blocks to the arena
// starts again at one.
constexpr unsigned max_refill = 16;

constexpr unsigned remote_batch = 32;

enum cache_state : unsigned char {
  unbound = 0,  // the thread has not allocated yet
  caching = 1,
  exited = 2,  // the thread is ending: its cache is flushed and stays off
};

struct thread_cache {
  void* bins[cache_bins];
  std::uint16_t counts[cache_bins];
  std::uint8_t refill[cache_bins];  // blocks the next refill of the bin takes (0: one)
  size_type bytes;
  // Releases of other arenas' blocks, handed to their arenas a batch at a time.
  void* remote[remote_batch];
  unsigned char remote_owner[remote_batch];
  unsigned char remote_count;
  unsigned char arena;  // the thread's arena (1-based), 0 while unbound
  unsigned char state;
};
extern __thread thread_cache cache __attribute__((tls_model("initial-exec")));

// The second word of a cached block holds this (nonzero, per process): a block released while it
// holds the key is looked for in the cache before it is taken for a live one.
extern std::uintptr_t cache_key;

// The head of a chunk read without its arena's lock, by the thread that holds the block (or by a
// release about to take the lock). Other threads change, under the lock, only its prev-in-use
// bit (as the chunk before it comes and goes); the size and the in-use bit read here change only
// through the block's holder. Likewise the prev-in-use bit of the chunk after a live block stays
// set whatever happens to that chunk. So the word may change meanwhile, but never in the bits
// used: the race is of no consequence and kept out of the race detector's reports.
#if defined(__clang__)
__attribute__((no_sanitize("thread")))
#elif defined(__SANITIZE_THREAD__)
__attribute__((no_sanitize_thread))
#endif
inline size_type
head_unlocked(const container::detail::chunk* c) {
  return __atomic_load_n(&c->head, __ATOMIC_RELAXED);
}

// Usable bytes of a live block, its head read as above.
inline size_type usable_unlocked(const void* block) {
  const container::detail::chunk* c = container::detail::chunk_of(block);
  const size_type head = head_unlocked(c);
  return (head & ~container::detail::flag_mask) - ((head & container::detail::status_bits) == 0
                                                       ? container::detail::direct_overhead
                                                       : container::detail::chunk_overhead);
}

inline void* cache_pop(thread_cache& t, unsigned idx) {
  void** b = static_cast<void**>(t.bins[idx]);
  t.bins[idx] = b[0];
  b[1] = nullptr;
  --t.counts[idx];
  t.bytes -= head_unlocked(container::detail::chunk_of(b)) & ~container::detail::flag_mask;
  return b;
}
inline void cache_push(thread_cache& t, unsigned idx, void* block, size_type size) {
  void** b = static_cast<void**>(block);
  b[0] = t.bins[idx];
  b[1] = reinterpret_cast<void*>(cache_key);
  t.bins[idx] = b;
  ++t.counts[idx];
  t.bytes += size;
}
// Whether bin idx takes one more block of `size` chunk bytes.
inline bool cache_has_room(const thread_cache& t, unsigned idx, size_type size) {
  return t.counts[idx] < cache_bin_limit && t.bytes + size <= cache_byte_limit;
}

// Binds the calling thread to an arena (round robin) and turns its cache on unless it is exiting.
arena& bind_thread();
// The thread's arena, binding it on first use.
inline arena& thread_arena() { return cache.arena != 0 ? arena_number(cache.arena) : bind_thread(); }

// Takes blocks for bin idx (requests of `bytes`) from the arena; the first is handed out, the rest
// cached. Null when the arena has no memory. The refill grows while the bin's blocks are used up
// (the bin was empty again), and falls back to one when the cache had to give blocks back.
void* cache_refill(thread_cache& t, unsigned idx, size_type bytes);
// The cache has no room for block (of bin idx, its owner checked): the block and half the bin's
// blocks leave it, so that the releases that follow find room again without a lock each.
void cache_spill(thread_cache& t, unsigned idx, void* block);
// Gives every cached block back to its arena (other arenas' through their queues: the caller
// flushes the remote batch after).
void cache_flush(thread_cache& t);
// Queues a block of arena `owner` (not the thread's) for release; the batch goes to the arenas'
// queues once full.
void defer_remote(thread_cache& t, unsigned owner, void* block);
void flush_remote(thread_cache& t);
// True when block (of bin idx) is in the cache.
bool cache_holds(const thread_cache& t, unsigned idx, const void* block);

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_THREAD_CACHE_HPP
