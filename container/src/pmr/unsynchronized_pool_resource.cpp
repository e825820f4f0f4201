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
    : pools_(options, upstream) {}

unsynchronized_pool_resource::~unsynchronized_pool_resource() = default;

void unsynchronized_pool_resource::release() noexcept { pools_.release(); }
memory_resource* unsynchronized_pool_resource::upstream_resource() const noexcept {
  return pools_.upstream_resource();
}
pool_options unsynchronized_pool_resource::options() const noexcept { return pools_.options(); }
std::size_t unsynchronized_pool_resource::pool_count() const noexcept { return pools_.pool_count(); }
std::size_t unsynchronized_pool_resource::pool_index(std::size_t bytes) const noexcept {
  return pools_.pool_index(bytes);
}
std::size_t unsynchronized_pool_resource::pool_next_blocks_per_chunk(std::size_t index) const noexcept {
  return pools_.pool_next_blocks_per_chunk(index);
}
std::size_t unsynchronized_pool_resource::pool_cached_blocks(std::size_t index) const noexcept {
  return pools_.pool_cached_blocks(index);
}

void* unsynchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
  return pools_.allocate(bytes, alignment);
}
void unsynchronized_pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  pools_.deallocate(p, bytes, alignment);
}
bool unsynchronized_pool_resource::do_is_equal(const memory_resource& other) const noexcept {
  return &other == this;
}

}  // namespace pmr
}  // namespace container
}  // namespace zorvic
