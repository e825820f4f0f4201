// The global heap from its first use on: nothing is obtained before the first allocation.
#include <gtest/gtest.h>

#include "detail/heap_state.hpp"
#include "detail/heap_walk.hpp"
#include "zorvic/container/allocator.hpp"

namespace {

using namespace zorvic::container;
namespace d = zorvic::container::detail;

// Follows the one process-wide heap from untouched to one live block and back to none. Its zero
// counts and null top hold only while nothing in the process has allocated, so an earlier
// allocation in the same process would break the first half.
TEST(first_use, statistics_before_and_after_the_first_allocation) {
  const zorvic_cont_malloc_stats_impl before = dlmalloc_malloc_stats();
  EXPECT_EQ(before.peak_footprint, 0u);
  EXPECT_EQ(before.footprint, 0u);
  EXPECT_EQ(before.used_bytes, 0u);
  EXPECT_EQ(dlmalloc_footprint(), 0u);
  EXPECT_EQ(dlmalloc_allocated_memory(), 0u);
  EXPECT_EQ(dlmalloc_in_use_memory(), 0u);
  EXPECT_EQ(dlmalloc_all_deallocated(), 1);
  EXPECT_EQ(dlmalloc_trim(0), 0);
  EXPECT_NE(d::params.stamp.load(), 0u);  // the calls above initialised the parameters
  EXPECT_EQ(d::global_heap.top, nullptr);

  void* p = dlmalloc_malloc(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dlmalloc_chunksize(p), d::min_chunk);
  EXPECT_EQ(dlmalloc_size(p), d::word == 4 ? 12u : 24u);
  EXPECT_EQ(dlmalloc_footprint(), 65536u);
  // The region is divided into the block's chunk, the reserve and the top, so with 8-byte words
  // the top is 65536 - 80 - 32 = 65424 bytes.
  EXPECT_EQ(d::global_heap.top_size, 65536u - d::top_reserve - d::min_chunk);
  EXPECT_EQ(d::global_heap.stamp, d::params.stamp.load());
  EXPECT_EQ(dlmalloc_in_use_memory(), d::min_chunk);
  EXPECT_EQ(dlmalloc_all_deallocated(), 0);
  const zorvic_cont_malloc_stats_impl after = dlmalloc_malloc_stats();
  EXPECT_EQ(after.peak_footprint, 65536u);
  EXPECT_EQ(after.footprint, 65536u);
  // Use is counted in whole chunks, header included: a request of 0 bytes counts as min_chunk.
  EXPECT_EQ(after.used_bytes, d::min_chunk);
  EXPECT_EQ(dlmalloc_allocated_memory(), d::min_chunk);
  EXPECT_EQ("", d::check_heap(d::global_heap));

  dlmalloc_free(p);
  // Only the use counts must return to zero; nothing is asserted about the region being given
  // back.
  EXPECT_EQ(dlmalloc_in_use_memory(), 0u);
  EXPECT_EQ(dlmalloc_all_deallocated(), 1);
  EXPECT_EQ(dlmalloc_malloc_stats().used_bytes, 0u);
  EXPECT_EQ(dlmalloc_allocated_memory(), 0u);
  EXPECT_EQ("", d::check_heap(d::global_heap));
}

}  // namespace
