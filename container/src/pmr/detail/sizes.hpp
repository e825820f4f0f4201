// Every size and limit of the memory resources, derived from the machine word once. The i386
// figures are the ones the resources were first laid out for; x86_64 uses the same formulas.
//
//                                   formula                        i386          x86_64
//   word                            sizeof(void*)                  4             8
//   max_alignment (public)          2 * word                       8             16
//   block_header (buffer, chunk)    2 * word: link, total size     8             16
//   oversized_header                4 * word: next, prev, size, -  16            32
//   pool_entry                      3 * word                       12            24
//   size_limit (was 2^31 - 1)       SIZE_MAX / 2                   0x7FFFFFFF    2^63 - 1
//   saturated size                  SIZE_MAX                       0xFFFFFFFF    2^64 - 1
//   largest buffer or chunk         SIZE_MAX - block_header        0xFFFFFFF7    2^64 - 17
//   largest oversized request       SIZE_MAX - oversized_header    0xFFFFFFEF    2^64 - 33
// Upstream memory is always requested at max_alignment, so a fresh buffer or chunk needs no
// padding for any supported alignment.
#ifndef ZORVIC_CONTAINER_SRC_PMR_DETAIL_SIZES_HPP
#define ZORVIC_CONTAINER_SRC_PMR_DETAIL_SIZES_HPP

#include <cstddef>
#include <cstdint>

#include "detail/bit_scan.hpp"
#include "zorvic/container/pmr/detail/pool_resource.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {
namespace detail {

constexpr std::size_t word = sizeof(void*);
constexpr std::size_t block_header = 2 * word;
constexpr std::size_t oversized_header = 4 * word;
constexpr std::size_t pool_entry = 3 * word;
constexpr std::size_t saturated_size = SIZE_MAX;
constexpr std::size_t size_limit = SIZE_MAX / 2;
constexpr std::size_t largest_block = SIZE_MAX - block_header;
constexpr std::size_t largest_oversized = SIZE_MAX - oversized_header;

// Monotonic buffers: the first buffer's size, and the smallest one a size argument can ask for
// (one block of the largest alignment).
constexpr std::size_t initial_buffer = 128;
constexpr std::size_t smallest_buffer = max_alignment;

// Pools: block sizes 8 << i up to the largest required block, at most 32 blocks per chunk.
constexpr std::size_t smallest_pool_block = 8;
constexpr unsigned smallest_pool_shift = 3;
constexpr std::size_t default_largest_pool_block = 4096;
constexpr std::size_t default_max_blocks_per_chunk = 32;

static_assert(sizeof(pool_resource::pool) == pool_entry, "a pool entry is three words");
static_assert(block_header == max_alignment, "a fresh buffer or chunk starts aligned for every request");
static_assert(oversized_header % max_alignment == 0, "oversized memory starts aligned for every request");
static_assert(smallest_pool_block >= word, "a free block holds its link");
static_assert((std::size_t(1) << smallest_pool_shift) == smallest_pool_block, "the smallest pool's shift");
static_assert(word != 4 || (block_header == 8 && oversized_header == 16 && pool_entry == 12 &&
                            size_limit == 0x7FFFFFFFu && largest_block == 0xFFFFFFF7u &&
                            largest_oversized == 0xFFFFFFEFu && max_alignment == 8),
              "the 32-bit layout");
static_assert(word != 8 || (block_header == 16 && oversized_header == 32 && pool_entry == 24 &&
                            max_alignment == alignof(std::max_align_t)),
              "the 64-bit layout");

constexpr unsigned word_bits = word * 8;
using container::detail::leading_zeros;

// The smallest power of two >= n (n itself when it is one). pre: n <= size_limit + 1.
inline std::size_t round_up_to_power_of_two(std::size_t n) noexcept {
  if (n <= 1) return 1;
  return std::size_t(1) << (word_bits - leading_zeros(n - 1));
}
// The largest power of two <= n. pre: n >= 1.
inline std::size_t round_down_to_power_of_two(std::size_t n) noexcept {
  return std::size_t(1) << (word_bits - 1 - leading_zeros(n));
}
// Bytes that take p up to a multiple of alignment (a power of two).
inline std::size_t padding_for(const void* p, std::size_t alignment) noexcept {
  return (alignment - (reinterpret_cast<std::uintptr_t>(p) & (alignment - 1))) & (alignment - 1);
}

}  // namespace detail
}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_PMR_DETAIL_SIZES_HPP
