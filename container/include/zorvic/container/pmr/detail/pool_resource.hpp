// The pools behind both pool resources. Internal: the pool resources hold one and forward to it;
// nothing of it is exported.
#ifndef ZORVIC_CONTAINER_PMR_DETAIL_POOL_RESOURCE_HPP
#define ZORVIC_CONTAINER_PMR_DETAIL_POOL_RESOURCE_HPP

#include <cstddef>

#include "zorvic/container/pmr/memory_resource.hpp"
#include "zorvic/container/pmr/pool_options.hpp"

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

// Pool i serves blocks of 8 << i bytes, up to the largest required block L; larger requests are
// oversized and go to upstream one by one, each with a four-word header linking it into a circular
// list. A request with alignment a is served as max(bytes, a) bytes, so that the block is aligned:
// chunks are max_alignment-aligned, their header is two words and every pool from max_alignment
// bytes up has block sizes that are multiples of it.
//
// Invariants: pools_ == null or it holds pool_count_ entries; each entry's chunks link newest to
// oldest; every block of a chunk is either handed out or on its pool's free list; blocks of a pool
// never go back to upstream before release().
class pool_resource {
 public:
  struct pool {
    void* chunks;                       // newest chunk; each chunk's first word links the older one
    void* free_blocks;                  // free blocks linked through their first word
    std::size_t next_blocks_per_chunk;  // blocks of the next chunk: 1, 2, 4, ... up to the option
  };
  struct list_links {
    list_links* next;
    list_links* prev;
  };

  pool_resource(const pool_options& options, memory_resource* upstream) noexcept;
  pool_resource(const pool_resource&) = delete;
  pool_resource& operator=(const pool_resource&) = delete;
  // Gives back everything, the pool array included.
  ~pool_resource();

  void* allocate(std::size_t bytes, std::size_t alignment);
  void deallocate(void* p, std::size_t bytes, std::size_t alignment) noexcept;
  // Gives back every chunk and oversized block; the pool array stays for the next allocation.
  void release() noexcept;

  memory_resource* upstream_resource() const noexcept { return upstream_; }
  pool_options options() const noexcept { return options_; }
  std::size_t pool_count() const noexcept;
  std::size_t pool_index(std::size_t bytes) const noexcept;
  std::size_t pool_next_blocks_per_chunk(std::size_t index) const noexcept;
  std::size_t pool_cached_blocks(std::size_t index) const noexcept;

 private:
  void create_pools();
  void* allocate_oversized(std::size_t bytes);
  void deallocate_oversized(void* p) noexcept;
  void refill(pool& p, std::size_t block_size);

  pool_options options_;
  memory_resource* upstream_;
  list_links oversized_;  // points at itself while the list is empty
  pool* pools_;
  std::size_t pool_count_;
};

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_DETAIL_POOL_RESOURCE_HPP
