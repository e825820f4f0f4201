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

namespace zorvic {
namespace container {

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
// The process-wide lock that also guards the allocator's parameter initialisation.
ZORVIC_CONTAINER_DECL bool dlmalloc_global_sync_lock();
ZORVIC_CONTAINER_DECL void dlmalloc_global_sync_unlock();

}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_ALLOCATOR_HPP
