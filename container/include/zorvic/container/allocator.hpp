// The container library's general-purpose allocator: a boundary-tag heap with segregated small
// bins and bitwise tries for large chunks, one global heap guarded by a spin lock.
//
// Sizes are machine words: on i386 a block of n bytes costs a chunk of max(16, n + 4 rounded up
// to 8) bytes, on x86_64 max(32, n + 8 rounded up to 16). Blocks are aligned to two words (8 or
// 16 bytes). Allocation failures give null or 0; a pointer that is not a live block of this heap,
// or a heap found corrupt, ends the process through abort().
#ifndef ZORVIC_CONTAINER_ALLOCATOR_HPP
#define ZORVIC_CONTAINER_ALLOCATOR_HPP

#include <cstddef>

#include "zorvic/container/config.hpp"

// Heap statistics, returned by value.
struct zorvic_cont_malloc_stats_impl {
  std::size_t peak_footprint;  // the largest footprint seen
  std::size_t footprint;       // bytes currently obtained from the system
  std::size_t used_bytes;      // footprint - (top + its reserve) - free chunks in the segments
};

// The result of dlmalloc_allocation_command, returned by value.
struct zorvic_cont_command_ret_impl {
  void* memory;  // the block that satisfies the command, or null
  int expanded;  // 1: `memory` is the given block grown in place (its start may have moved down)
};

// An intrusive chain of blocks: the first word of every block's user area links to the next
// block; the last block's link holds what followed the point where the chain was last extended
// (null for a chain built from empty). An empty chain is {0, nullptr, &chain.root}:
//   zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
struct zorvic_cont_memchain_impl {
  std::size_t count;  // blocks in the chain
  void* root;         // the first block, null when the chain is empty
  void** last;        // the link word of the last block, &root when the chain is empty
};

namespace zorvic {
namespace container {

// Bits of dlmalloc_allocation_command's `command`; other bits are ignored.
constexpr unsigned new_block = 0x01;      // a new block may be allocated
constexpr unsigned grow_forward = 0x02;   // the given block may grow into the memory after it
constexpr unsigned grow_backward = 0x04;  // ... or before it: its start moves down
constexpr unsigned shrink_commit = 0x08;  // shrink the given block in place
constexpr unsigned shrink_probe = 0x40;   // only report whether and to what it could shrink
// The `contiguous` of batch allocation that asks for every block in one chunk.
constexpr std::size_t all_contiguous = ~std::size_t(0);

// A block of at least `bytes` usable bytes, or null.
ZORVIC_CONTAINER_DECL void* dlmalloc_malloc(std::size_t bytes);
// Gives a block back; null is ignored.
ZORVIC_CONTAINER_DECL void dlmalloc_free(void* block);
// A block of at least `bytes` whose address is a multiple of `alignment` (alignments that are
// not powers of two are raised to the next one), or null.
ZORVIC_CONTAINER_DECL void* dlmalloc_memalign(std::size_t bytes, std::size_t alignment);
// The usable size and the chunk size of a live block (no check, no lock).
ZORVIC_CONTAINER_DECL std::size_t dlmalloc_size(const void* block);
ZORVIC_CONTAINER_DECL std::size_t dlmalloc_chunksize(const void* block);

// Allocates, expands or shrinks, under one hold of the heap's lock:
// - with shrink_commit or shrink_probe (nothing else is looked at): shrinks `reuse` in place to
//   between `preferred` and `limit` bytes, or only reports what that would give. {reuse, 0} on
//   success, *received = the new usable size; {null, 0} when it cannot be done (nothing to cut
//   off), *received = the current usable size (a chunk of its own region reports its chunk size);
// - otherwise asks for at least `limit` and preferably `preferred` bytes (limit > preferred:
//   {null, 0}, *received = 0): first expands `reuse` in place towards `preferred` (grow_forward
//   into free memory after it, grow_backward before it), then allocates a new block (new_block;
//   `reuse` is left as it is: copying and releasing it is the caller's business), then tries the
//   expansion again accepting `limit`. {reuse or its moved start, 1} for an expansion: when the
//   start moved down, the caller moves its data there. {new block, 0} for a new block.
// Backward growth keeps whole objects of `object_size` bytes: `limit` and `preferred` must be
// multiples of it; for a power of two anything else ends the process, for other sizes the
// expansion fails. On failure *received is 0, or the usable size of `reuse` once an expansion was
// tried. `received` may be null. A `reuse` that is not a live block of this heap ends the process.
ZORVIC_CONTAINER_DECL zorvic_cont_command_ret_impl
dlmalloc_allocation_command(unsigned command, std::size_t object_size, std::size_t limit,
                            std::size_t preferred, std::size_t* received, void* reuse);
// A new block of at least min_bytes, preferably preferred_bytes; *received its usable size.
ZORVIC_CONTAINER_DECL void* dlmalloc_alloc(std::size_t min_bytes, std::size_t preferred_bytes,
                                           std::size_t* received);
// Resizes `block` in place to at least min_bytes and at most max_bytes (a block larger than
// max_bytes needs is cut down to it when at least a minimum chunk comes free: growing can
// shrink). 1 and *received = the new usable size, or 0 and nothing changed.
ZORVIC_CONTAINER_DECL int dlmalloc_grow(void* block, std::size_t min_bytes, std::size_t max_bytes,
                                        std::size_t* received);
// Shrinks `block` in place to min_bytes (at least the smallest request) when at least a minimum
// chunk comes free and min_bytes <= max_bytes; with commit 0 only reports. 1 and *received = the
// new usable size; 0 and *received = the current one (the chunk size for a chunk of its own region,
// which never shrinks).
ZORVIC_CONTAINER_DECL int dlmalloc_shrink(void* block, std::size_t min_bytes, std::size_t max_bytes,
                                          std::size_t* received, int commit);

// Batch allocation: `count` blocks appended to `chain`, carved from few chunks under one hold of
// the lock. Every block is an ordinary one (dlmalloc_free releases it alone). `contiguous`: 0
// carves runs of about 4096 bytes, all_contiguous puts every block in one chunk, any other value
// n carves runs of n blocks (and needs count >= n). 1 on success. On failure (0) the blocks this
// call appended are released and the chain is as it was at entry (count, last and the link where
// the call began), so the caller may go on using it.
// Nodes: every block holds element_size bytes.
ZORVIC_CONTAINER_DECL int dlmalloc_multialloc_nodes(std::size_t count, std::size_t element_size,
                                                    std::size_t contiguous, zorvic_cont_memchain_impl* chain);
// Arrays: block i holds sizes[i] * element_size bytes; a run gathers blocks while they fit in
// 4096 bytes (0), in element_size * contiguous bytes (another value), or all (all_contiguous).
ZORVIC_CONTAINER_DECL int dlmalloc_multialloc_arrays(std::size_t count, const std::size_t* sizes,
                                                     std::size_t element_size, std::size_t contiguous,
                                                     zorvic_cont_memchain_impl* chain);
// Releases every block of the chain, merging blocks that lie next to each other in chain order
// before they go back; the chain is empty afterwards.
ZORVIC_CONTAINER_DECL void dlmalloc_multidealloc(zorvic_cont_memchain_impl* chain);

// Bytes currently obtained from the system.
ZORVIC_CONTAINER_DECL std::size_t dlmalloc_footprint();
// The footprint minus free memory and its bookkeeping.
ZORVIC_CONTAINER_DECL std::size_t dlmalloc_allocated_memory();
// The sum of the chunk sizes of the blocks handed out and not yet given back.
ZORVIC_CONTAINER_DECL std::size_t dlmalloc_in_use_memory();
// 1 when every block handed out has been given back.
ZORVIC_CONTAINER_DECL int dlmalloc_all_deallocated();
ZORVIC_CONTAINER_DECL zorvic_cont_malloc_stats_impl dlmalloc_malloc_stats();

// Returns unused memory at the end of the heap to the system, keeping `pad` bytes; 1 if any went.
ZORVIC_CONTAINER_DECL int dlmalloc_trim(std::size_t pad);
// Parameters: -1 trim threshold, -2 granularity (a power of two, at least the page size),
// -3 direct threshold. A value of -1 means the largest size. 1 on success, 0 on refusal.
ZORVIC_CONTAINER_DECL int dlmalloc_mallopt(int param, int value);
ZORVIC_CONTAINER_DECL int dlmalloc_malloc_check();

// Small spin locks living in blocks of this heap (0 free, 1 held); not recursive.
ZORVIC_CONTAINER_DECL void* dlmalloc_sync_create();
ZORVIC_CONTAINER_DECL void dlmalloc_sync_destroy(void* sync);
ZORVIC_CONTAINER_DECL bool dlmalloc_sync_lock(void* sync);
ZORVIC_CONTAINER_DECL void dlmalloc_sync_unlock(void* sync);
// The process-wide lock that also guards the allocator's parameter initialisation. A fork waits
// until it and the heap's lock are free (so the thread that forks must not hold it).
ZORVIC_CONTAINER_DECL bool dlmalloc_global_sync_lock();
ZORVIC_CONTAINER_DECL void dlmalloc_global_sync_unlock();

}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_ALLOCATOR_HPP
