/*
 * Passes each request straight to pools_ without taking a lock, so threads sharing one object must
 * serialise their calls themselves. The shorter constructors delegate to the one taking options
 * and upstream, filling in default options or the default resource.
 */
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

#include "zorvic/container/pmr/global_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

unsynchronized_pool_resource::unsynchronized_pool_resource()
    : unsynchronized_pool_resource(pool_options(), get_default_resource()) {}
unsynchronized_pool_resource::unsynchronized_pool_resource(memory_resource* upstream)
    : unsynchronized_pool_resource(pool_options(), upstream) {}
unsynchronized_pool_resource::unsynchronized_pool_resource(const pool_options& options)
    : unsynchronized_pool_resource(options, get_default_resource()) {}
unsynchronized_pool_resource::unsynchronized_pool_resource(const pool_options& options,
                                                           memory_resource* upstream)
    : pool_resource_base(options, upstream) {}

unsynchronized_pool_resource::~unsynchronized_pool_resource() = default;

// Runs even if nothing was ever allocated; the synchronized variant skips this call until its lock
// exists.
void unsynchronized_pool_resource::release() noexcept { pools_.release(); }

void* unsynchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
  return pools_.allocate(bytes, alignment);
}
// Following the memory_resource contract, bytes and alignment must match those given to
// do_allocate for p.
void unsynchronized_pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  pools_.deallocate(p, bytes, alignment);
}

}  // namespace pmr
}  // namespace container
}  // namespace zorvic
