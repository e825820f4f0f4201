/*
 * Answers the queries shared by both pool resources by forwarding them to pools_, the same state
 * the derived classes allocate from and release. No lock is taken on this path, not even for a
 * synchronized_pool_resource.
 */
#include "zorvic/container/pmr/detail/pool_resource_base.hpp"

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

pool_resource_base::~pool_resource_base() = default;
memory_resource* pool_resource_base::upstream_resource() const noexcept { return pools_.upstream_resource(); }
pool_options pool_resource_base::options() const noexcept { return pools_.options(); }
std::size_t pool_resource_base::pool_count() const noexcept { return pools_.pool_count(); }
std::size_t pool_resource_base::pool_index(std::size_t bytes) const noexcept {
  return pools_.pool_index(bytes);
}
std::size_t pool_resource_base::pool_next_blocks_per_chunk(std::size_t index) const noexcept {
  return pools_.pool_next_blocks_per_chunk(index);
}
std::size_t pool_resource_base::pool_cached_blocks(std::size_t index) const noexcept {
  return pools_.pool_cached_blocks(index);
}
// Equality is identity: two resources with equal options and the same upstream still compare
// unequal.
bool pool_resource_base::do_is_equal(const memory_resource& other) const noexcept { return &other == this; }

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic
