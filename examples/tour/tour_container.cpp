// The allocator: blocks, their chunk sizes, aligned blocks, large blocks in regions of their
// own, statistics, trimming, the small spin locks, growing in place and batches; then the memory
// resources.
#include <cstdint>
#include <cstring>
#include <iostream>

#include "zorvic/container/allocator.hpp"
#include "zorvic/container/in_place.hpp"
#include "zorvic/container/memchain.hpp"
#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

// A byte vector that doubles from 16 bytes to 64 KiB, grown in place while it can; a batch of
// list nodes taken and given back at once.
void tour_container_extensions() {
  using namespace zorvic::container;
  // With no block to grow yet, a null pointer and new_block alone ask for a fresh 16-byte one.
  allocation buf = allocate_or_expand(new_block, nullptr, 16, 16);
  int in_place = 0, moved = 0;
  // Runs from 32 to 65536, so 12 doublings: in_place and moved add up to 12.
  for (std::size_t want = 32; want <= 65536; want *= 2) {
    const std::size_t used = want / 2;
    const allocation bigger = allocate_or_expand(grow_forward | new_block, buf.memory, want, want);
    if (bigger.expanded) {
      ++in_place;
    } else {
      // A new block leaves the old one allocated, so its contents are copied before it is freed.
      // Only the old size is copied: at want = 64 that is 32 bytes, and reading more would run
      // past the old block.
      std::memcpy(bigger.memory, buf.memory, used);
      dlmalloc_free(buf.memory);
      ++moved;
    }
    buf = bigger;
  }
  std::cout << "a vector doubling to 64 KiB: " << in_place << " growths in place, " << moved << " moved\n";
  dlmalloc_free(buf.memory);

  // Baseline for the two differences printed below, so that blocks held elsewhere in the heap
  // don't count.
  const std::size_t in_use = dlmalloc_in_use_memory();
  memchain nodes;
  nodes.allocate_nodes(1000, 40);
  std::size_t adjacent = 0;
  const char* prev = nullptr;
  for (void* node : nodes) {
    // A chunk's size includes its overhead, so adding it to one block's address gives the address
    // of the block in the next chunk. The first node has no predecessor, which caps the count at
    // 999.
    if (prev != nullptr && static_cast<const char*>(node) == prev + dlmalloc_chunksize(prev)) ++adjacent;
    prev = static_cast<const char*>(node);
  }
  std::cout << "1000 nodes of 40 bytes in one call: " << adjacent << " lie right after the previous one, "
            << dlmalloc_in_use_memory() - in_use << " bytes in use\n";
  nodes.release();
  std::cout << "released at once: " << dlmalloc_in_use_memory() - in_use << " bytes left in use\n";
}

}  // namespace

void tour_container() {
  using namespace zorvic::container;
  const zorvic_cont_malloc_stats_impl before = dlmalloc_malloc_stats();
  std::cout << "before the first block: footprint " << before.footprint << ", used " << before.used_bytes
            << '\n';

  void* small = dlmalloc_malloc(13);
  std::cout << "13 bytes: usable " << dlmalloc_size(small) << " in a chunk of " << dlmalloc_chunksize(small)
            << " bytes; the heap holds " << dlmalloc_footprint() << " bytes from the system\n";

  void* aligned = dlmalloc_memalign(100, 4096);
  std::cout << "aligned to 4096: " << ((reinterpret_cast<std::uintptr_t>(aligned) % 4096) == 0 ? "yes" : "no")
            << ", usable " << dlmalloc_size(aligned) << '\n';

  // Read after the two earlier blocks exist, so the difference printed below is due to the 1 MiB
  // block alone.
  const std::size_t with_heap = dlmalloc_footprint();
  void* large = dlmalloc_malloc(1 << 20);
  std::memset(large, 0, 1 << 20);
  std::cout << "1 MiB block: footprint +" << dlmalloc_footprint() - with_heap
            << " bytes (a region of its own)\n";
  dlmalloc_free(large);
  std::cout << "released: footprint back to " << dlmalloc_footprint() << '\n';

  // The small and aligned blocks are still held here, so the used bytes include them.
  const zorvic_cont_malloc_stats_impl s = dlmalloc_malloc_stats();
  std::cout << "stats: peak " << s.peak_footprint << ", footprint " << s.footprint << ", used "
            << s.used_bytes << "; in use " << dlmalloc_in_use_memory() << " bytes\n";

  // The lock occupies a heap block itself: it must be unlocked, then destroyed, before the check
  // at the end that everything was released.
  void* lock = dlmalloc_sync_create();
  dlmalloc_sync_lock(lock);
  std::cout << "a spin lock in a block of the heap: taken\n";
  dlmalloc_sync_unlock(lock);
  dlmalloc_sync_destroy(lock);

  tour_container_extensions();

  dlmalloc_free(small);
  dlmalloc_free(aligned);
  // Operands of << are evaluated left to right since C++17, so the footprint printed last is the
  // one after the trim.
  std::cout << "all released: " << (dlmalloc_all_deallocated() != 0 ? "yes" : "no")
            << ", trim gave memory back: " << (dlmalloc_trim(0) != 0 ? "yes" : "no") << ", footprint "
            << dlmalloc_footprint() << '\n';

  // Memory resources: an arena serving a vector, a pool serving a map, the pool's statistics.
  {
    namespace pmr = zorvic::container::pmr;
    // The declaration order matters: destruction runs in reverse, so the vector goes before the
    // arena it allocates from, and the arena before its buffer.
    char buffer[256];
    pmr::monotonic_buffer_resource arena(buffer, sizeof buffer);
    pmr::vector<int> v(&arena);
    // With 4-byte ints the final contents alone take 400 bytes, more than the 256-byte buffer, and
    // a monotonic resource does not reuse the arrays the vector outgrows.
    for (int i = 0; i < 100; ++i) v.push_back(i);
    std::cout << "pmr::vector of 100 ints: the arena's 256-byte buffer first, then buffers from upstream; "
              << "v[99] = " << v[99] << ", next buffer " << arena.next_buffer_size() << " bytes\n";

    // Declared outside the map's scope so that it outlives the map: the blocks the map gives back
    // on destruction are what the loop below finds cached.
    pmr::unsynchronized_pool_resource pool;
    {
      pmr::map<int, pmr::string> m(&pool);
      for (int i = 0; i < 40; ++i) m.emplace(i, "a value too long for the string's own buffer");
      std::cout << "pmr::map of 40 strings from a pool of " << pool.pool_count() << " sizes (8.."
                << pool.options().largest_required_pool_block << " bytes)\n";
    }
    for (std::size_t i = 0; i < pool.pool_count(); ++i) {
      // Block sizes with nothing cached are left out of the listing.
      if (pool.pool_cached_blocks(i) == 0) continue;
      std::cout << "  pool of " << pool.pool_block(i) << "-byte blocks: " << pool.pool_cached_blocks(i)
                << " free blocks kept, next chunk holds " << pool.pool_next_blocks_per_chunk(i) << '\n';
    }
  }
}
