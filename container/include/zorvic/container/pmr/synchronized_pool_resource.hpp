// Pools of equal blocks shared by threads under one spin lock.
#ifndef ZORVIC_CONTAINER_PMR_SYNCHRONIZED_POOL_RESOURCE_HPP
#define ZORVIC_CONTAINER_PMR_SYNCHRONIZED_POOL_RESOURCE_HPP

#include <atomic>
#include <cstddef>

#include "zorvic/container/config.hpp"
#include "zorvic/container/pmr/detail/pool_resource_base.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"
#include "zorvic/container/pmr/pool_options.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// The pools of unsynchronized_pool_resource behind a lock of the allocator (dlmalloc_sync_create),
// taken around every allocation and deallocation, upstream calls of a refill included. The lock
// is created by the first allocation; first allocations racing in several threads settle on one
// lock (each may create one, the first to publish it wins, the others destroy theirs). The
// statistics (pool_cached_blocks() and the like), release() and destruction take no lock and must
// not run concurrently with other operations.
class ZORVIC_CONTAINER_DECL synchronized_pool_resource : public detail::pool_resource_base {
 public:
  synchronized_pool_resource();
  // pre: upstream is not null.
  explicit synchronized_pool_resource(memory_resource* upstream);
  explicit synchronized_pool_resource(const pool_options& options);
  synchronized_pool_resource(const pool_options& options, memory_resource* upstream);
  ~synchronized_pool_resource() override;

  // As unsynchronized_pool_resource's; does nothing before the first allocation.
  void release() noexcept;

 protected:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;

 private:
  void* lock();

  std::atomic<void*> lock_;  // null until the first allocation
};

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_SYNCHRONIZED_POOL_RESOURCE_HPP
