// Pools of equal blocks for one thread at a time.
#ifndef ZORVIC_CONTAINER_PMR_UNSYNCHRONIZED_POOL_RESOURCE_HPP
#define ZORVIC_CONTAINER_PMR_UNSYNCHRONIZED_POOL_RESOURCE_HPP

#include <cstddef>

#include "zorvic/container/config.hpp"
#include "zorvic/container/pmr/detail/pool_resource_base.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"
#include "zorvic/container/pmr/pool_options.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// Small requests are served from per-size pools of equal blocks carved from chunks of upstream
// memory; freed blocks return to their pool. Chunks of one pool hold 1, 2, 4, ... blocks up to
// options().max_blocks_per_chunk. Requests above options().largest_required_pool_block go to
// upstream one by one. Memory goes back to upstream only at release() or destruction. The upstream
// (get_default_resource() when none is given) must outlive the resource.
class ZORVIC_CONTAINER_DECL unsynchronized_pool_resource : public detail::pool_resource_base {
 public:
  unsynchronized_pool_resource();
  // pre: upstream is not null.
  explicit unsynchronized_pool_resource(memory_resource* upstream);
  explicit unsynchronized_pool_resource(const pool_options& options);
  unsynchronized_pool_resource(const pool_options& options, memory_resource* upstream);
  ~unsynchronized_pool_resource() override;

  // Gives every chunk and oversized block back; the pool array stays for the next allocation.
  void release() noexcept;

 protected:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
};

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_UNSYNCHRONIZED_POOL_RESOURCE_HPP
