// The pool resources: options, pool indices, refills, oversized requests, release, the exact
// upstream traffic. Both resources share every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "counting_resource.hpp"
#include "zorvic/config.hpp"
#include "zorvic/container/allocator.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

using namespace zorvic_test;
using pmr::pool_options;

// The fixture holds no state: it only gives the typed tests their TypeParam, and the tests build
// their own resources.
template <class Resource>
class pool : public ::testing::Test {};
using pool_types = ::testing::Types<pmr::unsynchronized_pool_resource, pmr::synchronized_pool_resource>;
TYPED_TEST_SUITE(pool, pool_types);

TYPED_TEST(pool, options_are_adjusted) {
  struct row {
    pool_options given, adjusted;
    std::size_t pools;
  };
  // The chunk limit is capped at 32, and 0 stands for that cap. The largest block works alike with
  // 4096, and other values go up to a power of two, at least 8. Pools double from 8 bytes, so {3,
  // 20} becomes 32 with pools of 8, 16 and 32, and 1000 becomes 1024 with eight pools.
  const row rows[] = {{{0, 0}, {32, 4096}, 10}, {{100, 5000}, {32, 4096}, 10}, {{3, 20}, {3, 32}, 3},
                      {{0, 1}, {32, 8}, 1},     {{32, 4096}, {32, 4096}, 10},  {{1, 7}, {1, 8}, 1},
                      {{31, 9}, {31, 16}, 2},   {{5, 1000}, {5, 1024}, 8}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << '{' << r.given.max_blocks_per_chunk << ", "
                                    << r.given.largest_required_pool_block << '}');
    TypeParam p(r.given, pmr::null_memory_resource());
    EXPECT_EQ(p.options().max_blocks_per_chunk, r.adjusted.max_blocks_per_chunk);
    EXPECT_EQ(p.options().largest_required_pool_block, r.adjusted.largest_required_pool_block);
    EXPECT_EQ(p.pool_count(), r.pools);
  }
  TypeParam defaults(pmr::null_memory_resource());
  EXPECT_EQ(defaults.options().max_blocks_per_chunk, 32u);
  EXPECT_EQ(defaults.options().largest_required_pool_block, 4096u);
}

TYPED_TEST(pool, pool_index_and_block_size) {
  TypeParam p(pmr::null_memory_resource());
  struct row {
    std::size_t bytes, index;
  };
  // Pool i holds blocks of 8 << i bytes: 2048 is 8 << 8 and fits pool 8 exactly, while 2049 moves
  // on to pool 9. 4097 is above the last pool and gives index 10, equal to the pool count, which
  // marks a request as oversized.
  for (const row& r : {row{0, 0}, row{1, 0}, row{8, 0}, row{9, 1}, row{16, 1}, row{17, 2}, row{2048, 8},
                       row{2049, 9}, row{4096, 9}, row{4097, 10}, row{std::size_t(-1), 10}}) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(p.pool_index(r.bytes), r.index);
  }
  EXPECT_EQ(p.pool_index(4097), p.pool_count());
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(TypeParam::pool_block(i), std::size_t(8) << i);
  // Before the pool array exists.
  EXPECT_EQ(p.pool_next_blocks_per_chunk(0), 1u);
  EXPECT_EQ(p.pool_cached_blocks(0), 0u);
}

TYPED_TEST(pool, first_allocation_obtains_the_array_and_a_one_block_chunk) {
  counting_resource up;
  TypeParam p(&up);
  void* b = p.allocate(1, 1);
  EXPECT_EQ(up.calls, (std::vector<call>{alloc(10 * pool_entry), alloc(8 + header)}));
  if (word == 4) {
    EXPECT_EQ(up.calls[0].bytes, 120u);
  }
  EXPECT_EQ(static_cast<char*>(b), static_cast<char*>(up.addresses[1]) + header);
  EXPECT_EQ(p.pool_next_blocks_per_chunk(0), 2u);
  EXPECT_EQ(p.pool_cached_blocks(0), 0u);
  // The block goes back with size 1 and is asked for again with size 8: both sizes map to pool 0.
  p.deallocate(b, 1, 1);
  EXPECT_EQ(p.pool_cached_blocks(0), 1u);
  EXPECT_EQ(p.pool_next_blocks_per_chunk(10), 1u);  // out of range
  EXPECT_EQ(p.pool_cached_blocks(10), 0u);
  // The freed block is served again, without upstream.
  EXPECT_EQ(p.allocate(8, 1), b);
  EXPECT_EQ(up.calls.size(), 2u);
  p.deallocate(b, 8, 1);
}

TYPED_TEST(pool, refills_double_up_to_max_blocks_per_chunk) {
  struct row {
    std::size_t max_blocks;
    std::vector<std::size_t> chunks;  // blocks per chunk, in order
  };
  // Doubling stops at the limit even if that is no power of two: with 5, the chunk after 4 has 5
  // blocks, not 8.
  const row rows[] = {{32, {1, 2, 4, 8, 16, 32, 32, 32}},
                      {3, {1, 2, 3, 3}},
                      {5, {1, 2, 4, 5, 5}},
                      {1, {1, 1, 1}},
                      {2, {1, 2, 2}}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.max_blocks);
    for (std::size_t block : {std::size_t(8), std::size_t(64), std::size_t(4096)}) {
      SCOPED_TRACE(block);
      counting_resource up;
      // A largest block of 0 selects the default 4096, so the array has ten entries and the
      // 4096-byte blocks of this loop are still pooled.
      TypeParam p(pool_options{r.max_blocks, 0}, &up);
      std::vector<void*> blocks;
      std::size_t total = 0;
      for (std::size_t k : r.chunks) total += k;
      // The number of requests is the sum of the chunks, 127 for the first row, so the last chunk
      // is used up exactly and no further refill is made.
      for (std::size_t i = 0; i < total; ++i) {
        blocks.push_back(p.allocate(block, 1));
        std::memset(blocks.back(), int(i), block);
      }
      std::vector<call> expected{alloc(10 * pool_entry)};
      for (std::size_t k : r.chunks) expected.push_back(alloc(k * block + header));
      EXPECT_EQ(up.calls, expected);
      EXPECT_EQ(p.pool_cached_blocks(p.pool_index(block)), 0u);
      // Within a chunk the block at the highest address is served first.
      std::size_t next = 0;
      for (std::size_t c = 0; c < r.chunks.size(); ++c) {
        // addresses[0] is the pool array, so chunk c is at c + 1. In a chunk of four, j runs 3, 2,
        // 1, 0, while next goes on through the blocks of all chunks.
        char* chunk = static_cast<char*>(up.addresses[c + 1]);
        for (std::size_t j = r.chunks[c]; j-- > 0;) EXPECT_EQ(blocks[next++], chunk + header + j * block);
      }
      for (void* b : blocks) p.deallocate(b, block, 1);
      EXPECT_EQ(p.pool_cached_blocks(p.pool_index(block)), total);
    }
  }
}

TYPED_TEST(pool, oversized_requests_go_to_upstream_one_by_one) {
  counting_resource up;
  TypeParam p(&up);
  // 4097 is the first size past the largest pool. This first allocation obtains the pool array
  // even though no pool serves it.
  void* a = p.allocate(4097, 1);
  void* b = p.allocate(100000, align);
  // Asked for with alignment 1, the block still has the largest alignment, since the four-word
  // header in front of it keeps the alignment of the upstream block.
  EXPECT_TRUE(aligned(a, align));
  EXPECT_TRUE(aligned(b, align));
  std::memset(a, 1, 4097);
  std::memset(b, 2, 100000);
  EXPECT_EQ(up.calls, (std::vector<call>{alloc(10 * pool_entry), alloc(4097 + oversized_header),
                                         alloc(100000 + oversized_header)}));
  if (word == 4) {
    EXPECT_EQ(up.calls[1].bytes, 4113u);
  }
  EXPECT_EQ(static_cast<char*>(a), static_cast<char*>(up.addresses[1]) + oversized_header);
  up.forget_calls();
  p.deallocate(a, 4097, 1);
  EXPECT_EQ(up.calls, std::vector<call>{dealloc(4097 + oversized_header)});
  up.forget_calls();
  p.deallocate(b, 100000, align);
  EXPECT_EQ(up.calls, std::vector<call>{dealloc(100000 + oversized_header)});
}

// A request with bits above the low 32 is oversized whole: the pools' index arithmetic must not
// see it as a small request (a bit scan of its low half would).
TYPED_TEST(pool, a_request_with_bits_above_32_goes_to_upstream_whole) {
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "size_t has 32 bits here";
  const std::size_t g = static_cast<std::size_t>(std::uint64_t{1} << 32);
  counting_resource up;
  // The limit has to let the pool array through, 240 bytes with 8-byte words, and still stop the
  // large requests, whose sizes are recorded without memory being taken.
  up.refuse_above = 1024;
  TypeParam p(&up);
  for (std::size_t bytes : {g + 8, g + 4096, 2 * g}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(p.pool_index(bytes), p.pool_count());  // past the last pool
    EXPECT_THROW(p.allocate(bytes, 1), std::bad_alloc);
  }
  // An oversized request is not rounded to a power of two: upstream is asked for its size plus the
  // header.
  EXPECT_EQ(up.refused, (std::vector<std::size_t>{g + 8 + oversized_header, g + 4096 + oversized_header,
                                                  2 * g + oversized_header}));
}

TYPED_TEST(pool, limits_throw_without_upstream) {
  counting_resource up;
  TypeParam p(&up);
  EXPECT_THROW(p.allocate(8, 2 * align), std::bad_alloc);
  p.allocate(8, 1);  // the array and one chunk
  up.forget_calls();
  // The smallest size that wraps when the header is added: the sum is exactly 0.
  EXPECT_THROW(p.allocate(std::size_t(-1) - oversized_header + 1, 1), std::bad_alloc);
  EXPECT_THROW(p.allocate(std::size_t(-1), 1), std::bad_alloc);
  // 4096 is a pool's block size but too large as an alignment, so the request must fail instead of
  // being served from the 4096-byte pool.
  EXPECT_THROW(p.allocate(8, 4096), std::bad_alloc);
  EXPECT_TRUE(up.calls.empty());
}

// A request with alignment a is served from the pool of max(bytes, a) and given back to it.
TYPED_TEST(pool, alignment_selects_the_pool) {
  counting_resource up;
  TypeParam p(&up);
  for (std::size_t alignment = 1; alignment <= align; alignment *= 2) {
    SCOPED_TRACE(alignment);
    // With a largest alignment of 16, alignments 1 to 8 lead to pool 0 and 16 leads to pool 1,
    // although the request is one byte.
    const std::size_t index = p.pool_index(std::max<std::size_t>(1, alignment));
    void* b = p.allocate(1, alignment);
    const std::size_t cached = p.pool_cached_blocks(index);
    EXPECT_TRUE(aligned(b, alignment));
    p.deallocate(b, 1, alignment);
    EXPECT_EQ(p.pool_cached_blocks(index), cached + 1);
  }
  // Every block of every pool keeps the largest alignment from 2 words up.
  for (std::size_t bytes = align; bytes <= 4096; bytes *= 2) {
    std::vector<void*> v;
    // Five blocks reach into chunks of 1, 2 and 4 blocks, so the check also covers blocks that do
    // not directly follow a chunk header.
    for (int i = 0; i < 5; ++i) v.push_back(p.allocate(bytes, align));
    for (void* b : v) EXPECT_TRUE(aligned(b, align)) << bytes;
    for (void* b : v) p.deallocate(b, bytes, align);
  }
}

TYPED_TEST(pool, release_keeps_the_array_and_restarts_the_pools) {
  counting_resource up;
  TypeParam p(&up);
  for (int i = 0; i < 3; ++i) p.allocate(8, 1);  // chunks of 1 and 2 blocks
  p.allocate(5000, 1);
  up.forget_calls();
  // Nothing was given back before, so release() reclaims blocks still in use. The oversized block
  // goes first, then the chunks, newest first.
  p.release();
  EXPECT_EQ(up.calls, (std::vector<call>{dealloc(5000 + oversized_header), dealloc(2 * 8 + header),
                                         dealloc(8 + header)}));
  EXPECT_EQ(up.live_blocks(), 1u);  // the pool array
  EXPECT_EQ(p.pool_next_blocks_per_chunk(0), 1u);
  EXPECT_EQ(p.pool_cached_blocks(0), 0u);
  up.forget_calls();
  p.allocate(8, 1);
  EXPECT_EQ(up.calls, std::vector<call>{alloc(8 + header)});
  EXPECT_EQ(p.pool_next_blocks_per_chunk(0), 2u);
}

TYPED_TEST(pool, destruction_returns_everything_with_the_array_last) {
  counting_resource up;
  {
    TypeParam p(&up);
    p.allocate(100, 1);
    p.allocate(10000, 1);
    up.forget_calls();
  }
  EXPECT_EQ(up.calls, (std::vector<call>{dealloc(10000 + oversized_header), dealloc(128 + header),
                                         dealloc(10 * pool_entry)}));
}

TYPED_TEST(pool, never_allocated_gives_nothing_back) {
  counting_resource up;
  {
    TypeParam p(&up);
    p.release();
    EXPECT_EQ(p.pool_count(), 10u);
  }
  EXPECT_TRUE(up.calls.empty());
}

TYPED_TEST(pool, upstream_defaults_to_the_default_resource) {
  counting_resource up;
  pmr::memory_resource* previous = pmr::set_default_resource(&up);
  {
    TypeParam a;
    TypeParam b(pool_options{4, 64});
    EXPECT_EQ(a.upstream_resource(), &up);
    EXPECT_EQ(b.upstream_resource(), &up);
    b.allocate(64, 1);
    // A largest block of 64 gives pools of 8, 16, 32 and 64 bytes, hence four entries. Resource a
    // does not allocate and so adds no call.
    EXPECT_EQ(up.calls, (std::vector<call>{alloc(4 * pool_entry), alloc(64 + header)}));
  }
  pmr::set_default_resource(previous);
}

TYPED_TEST(pool, equal_only_to_itself) {
  TypeParam a, b;
  EXPECT_TRUE(a.is_equal(a));
  EXPECT_FALSE(a.is_equal(b));
  // One of these two has the type under test, so equality cannot rest on the type.
  pmr::unsynchronized_pool_resource u;
  pmr::synchronized_pool_resource s;
  EXPECT_FALSE(a.is_equal(u));
  EXPECT_FALSE(a.is_equal(s));
  EXPECT_FALSE(a.is_equal(*pmr::new_delete_resource()));
}

// The lock of the synchronized variant is a block of the allocator's heap, made by the first
// allocation and given back at destruction; release() of a resource that never allocated takes
// nothing and makes no lock.
TEST(synchronized_pool, lock_comes_with_the_first_allocation) {
  // The lock's size in the heap is measured, not assumed: one is made alone, and the rise of the
  // counter is its size. The pool's own chunks come from new_delete_resource and do not show in
  // this count.
  void* probe = zorvic::container::dlmalloc_sync_create();
  const std::size_t with_probe = zorvic::container::dlmalloc_in_use_memory();
  zorvic::container::dlmalloc_sync_destroy(probe);
  const std::size_t lock_size = with_probe - zorvic::container::dlmalloc_in_use_memory();
  const std::size_t base = zorvic::container::dlmalloc_in_use_memory();
  {
    pmr::synchronized_pool_resource p(pmr::new_delete_resource());
    p.release();
    EXPECT_EQ(zorvic::container::dlmalloc_in_use_memory(), base);
    void* b = p.allocate(8, 1);
    EXPECT_EQ(zorvic::container::dlmalloc_in_use_memory(), base + lock_size);
    p.deallocate(b, 8, 1);
    p.release();
    p.allocate(8, 1);
  }
  EXPECT_EQ(zorvic::container::dlmalloc_in_use_memory(), base);
}

}  // namespace

#if defined(ZORVIC_HAS_ASAN)
namespace {

// Free blocks of a pool are poisoned but for their link word.
TEST(pool_death, block_used_after_it_was_given_back_is_reported) {
  // The pool still holds the memory, so the sanitizer reports the write only because the pool
  // itself marks the block. Byte 20 is past the first word, and volatile keeps the compiler from
  // dropping the write. The body runs in a child process, so its crash does not end the test
  // program.
  EXPECT_DEATH(
      {
        zorvic_test::pmr::unsynchronized_pool_resource pool;
        auto* p = static_cast<volatile char*>(pool.allocate(64, 1));
        pool.deallocate(const_cast<char*>(p), 64, 1);
        p[20] = 1;
      },
      "use-after-poison");
}

}  // namespace
#endif
