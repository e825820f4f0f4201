// A user's program on zorvic_container: the allocator's entry points, growing in place, a batch
// of nodes, and the memory resources serving containers.
#include <cstdint>
#include <cstring>
#include <optional>

#include "expect.h"
#include "zorvic/container/allocator.hpp"
#include "zorvic/container/in_place.hpp"
#include "zorvic/container/memchain.hpp"
#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

using namespace zorvic::container;
namespace pmr = zorvic::container::pmr;

int main() {
  void* p = dlmalloc_malloc(13);
  EXPECT(p != nullptr && dlmalloc_size(p) >= 13);
  // The size comes first, then the alignment: 100 bytes at a multiple of 4096.
  void* q = dlmalloc_memalign(100, 4096);
  EXPECT(q != nullptr && reinterpret_cast<std::uintptr_t>(q) % 4096 == 0);
  std::memset(q, 0xab, 100);
  // Taken while p and q are still allocated, so used_bytes has to be above zero.
  const zorvic_cont_malloc_stats_impl stats = dlmalloc_malloc_stats();
  EXPECT(stats.footprint > 0 && stats.used_bytes > 0);
  dlmalloc_free(p);
  dlmalloc_free(q);

  allocation buf = allocate_or_expand(new_block, nullptr, 64, 64);
  EXPECT(buf.memory != nullptr && buf.size >= 64);
  // Growing in place may be refused; the optional is then empty and the check is skipped. The
  // block is freed through the same pointer either way.
  if (std::optional<std::size_t> n = try_grow(buf.memory, 100, 200)) EXPECT(*n >= 100);
  dlmalloc_free(buf.memory);

  memchain nodes;
  nodes.allocate_nodes(100, 40);
  int count = 0;
  // Each non-null node adds 1, so the total proves both the length of the chain and that no node
  // is null.
  for (void* node : nodes) count += node != nullptr;
  EXPECT(count == 100);
  nodes.release();

  char buffer[256];
  // Declared after buffer and before words, so destruction runs in the order the memory needs:
  // strings, arena, buffer.
  pmr::monotonic_buffer_resource arena(buffer, sizeof buffer);
  pmr::vector<pmr::string> words(&arena);
  words.emplace_back("a string too long for the small-string buffer");
  words.emplace_back("and another one of the same kind, longer still");
  // The strings were never given the arena by name; the vector passes its own resource on to the
  // elements it constructs.
  EXPECT(words[1].get_allocator().resource() == &arena);

  pmr::unsynchronized_pool_resource pool;
  {
    // The inner scope destroys the map before the blocks are counted, handing its memory back to
    // the pool while the pool is still alive.
    pmr::map<int, pmr::string> m(&pool);
    for (int i = 0; i < 40; ++i) m.emplace(i, "a value too long for the string's own buffer");
    EXPECT(m.size() == 40);
  }
  std::size_t cached = 0;
  // Summed over all pools, so the test need not know which one serves a given block size.
  for (std::size_t i = 0; i < pool.pool_count(); ++i) cached += pool.pool_cached_blocks(i);
  EXPECT(cached > 0);

  pmr::synchronized_pool_resource shared;
  void* block = shared.allocate(24);
  // The size must repeat the 24 bytes that were requested.
  shared.deallocate(block, 24);

  bool refused = false;
  try {
    pmr::null_memory_resource()->allocate(1);
  } catch (const std::bad_alloc&) {
    // Reached only when allocate throws; a normal return would leave refused false and fail the
    // check.
    refused = true;
  }
  EXPECT(refused);
  return expect_status();
}
