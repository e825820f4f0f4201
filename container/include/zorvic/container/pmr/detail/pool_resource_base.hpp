// What both pool resources offer beyond allocation: their options, upstream and statistics.
#ifndef ZORVIC_CONTAINER_PMR_DETAIL_POOL_RESOURCE_BASE_HPP
#define ZORVIC_CONTAINER_PMR_DETAIL_POOL_RESOURCE_BASE_HPP

#include <cstddef>

#include "zorvic/container/config.hpp"
#include "zorvic/container/pmr/detail/pool_resource.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"
#include "zorvic/container/pmr/pool_options.hpp"

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

class ZORVIC_CONTAINER_DECL pool_resource_base : public memory_resource {
 public:
  pool_resource_base(const pool_resource_base&) = delete;
  pool_resource_base& operator=(const pool_resource_base&) = delete;

  memory_resource* upstream_resource() const noexcept;
  // The adjusted options.
  pool_options options() const noexcept;

  // The pools' statistics: their number, the pool that serves a request of bytes bytes (pool_count()
  // for oversized requests), a pool's block size, the blocks its next chunk will hold (1 before the
  // first allocation and out of range) and the free blocks it keeps (0 likewise).
  std::size_t pool_count() const noexcept;
  std::size_t pool_index(std::size_t bytes) const noexcept;
  static std::size_t pool_block(std::size_t index) noexcept { return std::size_t(8) << index; }
  std::size_t pool_next_blocks_per_chunk(std::size_t index) const noexcept;
  std::size_t pool_cached_blocks(std::size_t index) const noexcept;

 protected:
  // pre: upstream is not null.
  pool_resource_base(const pool_options& options, memory_resource* upstream) noexcept
      : pools_(options, upstream) {}
  ~pool_resource_base() override;

  bool do_is_equal(const memory_resource& other) const noexcept override;

  pool_resource pools_;
};

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_DETAIL_POOL_RESOURCE_BASE_HPP
