// The exported entry points on the global heap, the checker after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "detail/heap_state.hpp"
#include "detail/heap_walk.hpp"
#include "zorvic/container/allocator.hpp"

namespace {

using namespace zorvic::container;
namespace d = zorvic::container::detail;

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it.
#define EXPECT_GLOBAL_HEAP_OK() EXPECT_EQ("", d::check_heap(d::global_heap))

TEST(entry_points, blocks_and_their_sizes) {
  // Expected chunk sizes for 4-byte and 8-byte words: the request plus one word, rounded up to the
  // chunk alignment and never below the smallest chunk. With 8-byte words 100 becomes 108 and then
  // 112, while 0 still takes 32.
  struct row {
    std::size_t request, chunk32, chunk64;
  };
  const row rows[] = {{0, 16, 32},     {12, 16, 32},    {13, 24, 32},       {100, 104, 112},
                      {244, 248, 256}, {245, 256, 256}, {1000, 1008, 1008}, {100000, 100008, 100016}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.request);
    const std::size_t in_use = dlmalloc_in_use_memory();
    void* p = dlmalloc_malloc(r.request);
    ASSERT_NE(p, nullptr);
    const std::size_t chunk = d::word == 4 ? r.chunk32 : r.chunk64;
    EXPECT_EQ(dlmalloc_chunksize(p), chunk);
    EXPECT_EQ(dlmalloc_size(p), chunk - d::word);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % d::chunk_align, 0u);
    // The in-use figure counts whole chunks, overhead included, and not the bytes requested.
    EXPECT_EQ(dlmalloc_in_use_memory(), in_use + chunk);
    EXPECT_EQ(dlmalloc_all_deallocated(), 0);
    // Writes every byte the heap says is usable. If dlmalloc_size promised too much, the write
    // would run into the heap's own records for the checker to find.
    std::memset(p, 0xC3, dlmalloc_size(p));
    EXPECT_GLOBAL_HEAP_OK();
    dlmalloc_free(p);
    EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
    EXPECT_GLOBAL_HEAP_OK();
  }
  dlmalloc_free(nullptr);
  // The limit itself is already refused, so the largest request that can succeed lies below
  // max_request.
  EXPECT_EQ(dlmalloc_malloc(d::max_request), nullptr);
  EXPECT_EQ(dlmalloc_malloc(~std::size_t(0)), nullptr);
}

TEST(entry_points, memalign_counts_and_aligns) {
  std::vector<void*> keep;
  for (std::size_t alignment : {1u, 4u, 8u, 16u, 24u, 64u, 1000u, 4096u}) {
    SCOPED_TRACE(alignment);
    const std::size_t in_use = dlmalloc_in_use_memory();
    void* p = dlmalloc_memalign(77, alignment);
    ASSERT_NE(p, nullptr);
    // Works out the alignment really due: small ones get the ordinary chunk alignment, others the
    // first power of two that is large enough, so 24 asks for 32 and 1000 for 1024.
    std::size_t expect = alignment <= d::chunk_align ? d::chunk_align : d::min_chunk;
    while (expect < alignment) expect <<= 1;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % expect, 0u);
    EXPECT_GE(dlmalloc_size(p), 77u);
    EXPECT_EQ(dlmalloc_in_use_memory(), in_use + dlmalloc_chunksize(p));
    EXPECT_GLOBAL_HEAP_OK();
    // Blocks stay live until the end, so each alignment is served from a heap that still holds the
    // earlier ones.
    keep.push_back(p);
  }
  for (void* p : keep) dlmalloc_free(p);
  EXPECT_GLOBAL_HEAP_OK();
}

TEST(entry_points, direct_chunks_go_back_at_once) {
  void* keep = dlmalloc_malloc(10);  // the heap exists, so large requests get their own region
  const std::size_t before = dlmalloc_footprint();
  void* p = dlmalloc_malloc(1 << 20);
  ASSERT_NE(p, nullptr);
  // A chunk with its own region carries two words of overhead, where an ordinary one carries a
  // single word.
  EXPECT_EQ(dlmalloc_size(p), dlmalloc_chunksize(p) - 2 * d::word);
  EXPECT_GT(dlmalloc_footprint(), before + (1u << 20));
  std::memset(p, 1, 1 << 20);
  EXPECT_GLOBAL_HEAP_OK();
  dlmalloc_free(p);
  // The footprint is back at once, with no trim call: the region was returned by the free itself
  // and not kept for reuse.
  EXPECT_EQ(dlmalloc_footprint(), before);
  EXPECT_GLOBAL_HEAP_OK();
  dlmalloc_free(keep);
}

TEST(entry_points, mallopt_sets_and_refuses) {
  ASSERT_EQ(dlmalloc_malloc_check(), 1);  // initialises the parameters
  const std::size_t page = d::param(d::params.page_size);
  const std::size_t granularity = d::param(d::params.granularity);
  struct row {
    int param, value, result;
  };
  // Parameter -2 is the granularity, which must be a power of two no smaller than a page. Half a
  // page, 3 * 65536, 0 and -1 break that rule, and 0, 1 and -4 are not accepted as parameter
  // numbers. The last two rows are valid and must succeed.
  const row refusals[] = {{-2, static_cast<int>(page / 2), 0},
                          {-2, 3 * 65536, 0},
                          {-2, 0, 0},
                          {-2, -1, 0},
                          {0, 1, 0},
                          {1, 1, 0},
                          {-4, 1, 0},
                          {-2, 131072, 1},
                          {-2, static_cast<int>(page), 1}};
  for (const row& r : refusals) {
    SCOPED_TRACE(testing::Message() << r.param << " " << r.value);
    // Read afresh for each row, because a refusal must leave the present value alone and the
    // accepted rows change it.
    const std::size_t was = d::param(d::params.granularity);
    EXPECT_EQ(dlmalloc_mallopt(r.param, r.value), r.result);
    const std::size_t expect = r.result == 1 ? static_cast<std::size_t>(r.value) : was;
    EXPECT_EQ(d::param(d::params.granularity), expect);
  }
  // The parameters belong to the whole process, so the value found at the start is put back for
  // later tests.
  EXPECT_EQ(dlmalloc_mallopt(-2, static_cast<int>(granularity)), 1);

  EXPECT_EQ(dlmalloc_mallopt(-1, -1), 1);
  // A value of -1 turns into the largest size, a threshold that no amount of free memory exceeds.
  EXPECT_EQ(d::param(d::params.trim_threshold), ~std::size_t(0));
  EXPECT_EQ(dlmalloc_mallopt(-1, static_cast<int>(d::default_trim_threshold)), 1);

  EXPECT_EQ(dlmalloc_mallopt(-3, 4 << 20), 1);
  EXPECT_EQ(d::param(d::params.direct_threshold), 4u << 20);
  EXPECT_EQ(dlmalloc_mallopt(-3, static_cast<int>(d::default_direct_threshold)), 1);
  EXPECT_GLOBAL_HEAP_OK();
}

TEST(entry_points, statistics_agree_with_the_heap) {
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(dlmalloc_malloc(static_cast<std::size_t>(i) * 37));
  // Frees indices 0, 3 and so on up to 198, which leaves 133 live blocks with holes between them.
  for (std::size_t i = 0; i < blocks.size(); i += 3) {
    dlmalloc_free(blocks[i]);
    blocks[i] = nullptr;
  }
  std::size_t live = 0;
  for (void* p : blocks)
    if (p != nullptr) live += dlmalloc_chunksize(p);
  const zorvic_cont_malloc_stats_impl s = dlmalloc_malloc_stats();
  EXPECT_EQ(s.footprint, dlmalloc_footprint());
  EXPECT_GE(s.peak_footprint, s.footprint);
  // Only a lower bound, since the heap may hold other blocks in use besides the ones counted here.
  EXPECT_GE(s.used_bytes, live);
  EXPECT_LE(s.used_bytes, s.footprint);
  EXPECT_LE(dlmalloc_allocated_memory(), s.used_bytes);
  EXPECT_EQ(dlmalloc_malloc_check(), 1);
  EXPECT_GLOBAL_HEAP_OK();
  for (void* p : blocks) dlmalloc_free(p);
  EXPECT_GLOBAL_HEAP_OK();
  // Either answer will do, as there may be nothing to give back. The point is that the heap is
  // still sound afterwards.
  EXPECT_GE(dlmalloc_trim(0), 0);
  EXPECT_GLOBAL_HEAP_OK();
}

TEST(entry_points, trim_gives_back_the_unused_top) {
  const int saved = static_cast<int>(d::param(d::params.trim_threshold));
  ASSERT_EQ(dlmalloc_mallopt(-1, -1), 1);  // no automatic trimming
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(dlmalloc_malloc(60000));
  // Newest first, so that blocks laid out in order join the unused top one after another.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) dlmalloc_free(*it);
  const std::size_t before = dlmalloc_footprint();
  EXPECT_EQ(dlmalloc_trim(0), 1);
  // The 64 blocks come to 3840000 bytes, so a drop of more than 2 MiB is required while the heap
  // may keep some slack.
  EXPECT_LT(dlmalloc_footprint(), before - (2u << 20));
  EXPECT_GLOBAL_HEAP_OK();
  EXPECT_EQ(dlmalloc_mallopt(-1, saved), 1);
}

TEST(entry_points, sync_handles_are_counted_blocks) {
  const std::size_t in_use = dlmalloc_in_use_memory();
  void* s = dlmalloc_sync_create();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use + d::min_chunk);
  EXPECT_TRUE(dlmalloc_sync_lock(s));
  // The handle points straight at its lock word, which is 1 while held and 0 when free. The global
  // lock word below follows the same convention.
  EXPECT_EQ(*static_cast<std::uint32_t*>(s), 1u);
  dlmalloc_sync_unlock(s);
  EXPECT_EQ(*static_cast<std::uint32_t*>(s), 0u);
  dlmalloc_sync_destroy(s);
  dlmalloc_sync_destroy(nullptr);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  EXPECT_TRUE(dlmalloc_global_sync_lock());
  EXPECT_EQ(d::global_lock_word.load(), 1u);
  dlmalloc_global_sync_unlock();
  EXPECT_EQ(d::global_lock_word.load(), 0u);
}

}  // namespace
