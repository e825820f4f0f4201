// The options of the pool resources.
#ifndef ZORVIC_CONTAINER_PMR_POOL_OPTIONS_HPP
#define ZORVIC_CONTAINER_PMR_POOL_OPTIONS_HPP

#include <cstddef>

namespace zorvic {
namespace container {
namespace pmr {

// Zero asks for the default. A pool resource adjusts what it is given and options() returns the
// adjusted values: max_blocks_per_chunk 0 -> 32, else at most 32; largest_required_pool_block
// 0 -> 4096, else clamped to [8, 4096] and rounded up to a power of two.
struct pool_options {
  std::size_t max_blocks_per_chunk = 0;         // most blocks one chunk of a pool may hold
  std::size_t largest_required_pool_block = 0;  // largest request served from a pool
};

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_POOL_OPTIONS_HPP
