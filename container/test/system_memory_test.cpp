// Regions, segments, direct chunks and trimming, with the system calls scripted.
#include <cstring>

#include "heap_test_support.hpp"

namespace zorvic_test {
namespace {

using placement = scripted_system::placement;

// Rounds up to whole granularity units; the mask works only because the unit is a power of two.
// With 65536, 1 becomes 65536, 65536 stays as it is, and 65537 becomes 131072.
size_type granular(size_type n) { return (n + default_granularity - 1) & ~(default_granularity - 1); }

TEST(system_memory, refused_regions_give_null_and_leave_the_state_alone) {
  scripted_system sys(placement::refuse);
  private_heap h;
  EXPECT_EQ(h.malloc(0), nullptr);
  EXPECT_EQ(h->top, nullptr);
  EXPECT_EQ(h->footprint.load(), 0u);
  // The same heap is used again: a first region that was refused must not keep a later one from
  // setting up the top.
  sys.place(placement::ascending);
  void* p = h.malloc(100);
  ASSERT_NE(p, nullptr);
  sys.place(placement::refuse);
  // A request for the whole top cannot be served from it, because the block's overhead is added to
  // the request. That forces a new region, which the script refuses.
  const size_type top = h->top_size;
  EXPECT_EQ(h.malloc(top), nullptr);                           // a heap region is needed
  EXPECT_EQ(h.malloc(4 * default_direct_threshold), nullptr);  // direct, then heap region
  EXPECT_EQ(heap_memalign(h.state(), 4096, top), nullptr);
  EXPECT_EQ(h->top_size, top);
  // One unit from the first successful region; the three failed requests must not have added to
  // it.
  EXPECT_EQ(h->footprint.load(), 65536u);
  EXPECT_HEAP_OK(h.state());
  h.free(p);
}

TEST(system_memory, a_refused_direct_region_falls_back_to_the_heap) {
  scripted_system sys(placement::ascending);
  private_heap h;
  // Gives the heap its first region. Without one, a request of this size would not try a direct
  // region, and the single refusal below would hit the ordinary region instead.
  void* small = h.malloc(0);
  // One refusal is used up by the direct attempt, so the ordinary region asked for next is
  // granted.
  sys.refuse_next_maps(1);
  void* big = h.malloc(default_direct_threshold);
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(is_direct(chunk_of(big)));
  EXPECT_EQ(h->segments.next, nullptr);  // the new region extended the segment
  h.free(big);
  h.free(small);
}

TEST(system_memory, before_the_first_region_large_requests_use_an_ordinary_region) {
  scripted_system sys(placement::ascending);
  private_heap h;
  const size_type n = 4 * default_direct_threshold;
  void* p = h.malloc(n);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(is_direct(chunk_of(p)));
  // This is the heap's first region, so the footprint is exactly its size: the padded request plus
  // grow_pad, rounded up to whole units.
  EXPECT_EQ(h->footprint.load(), granular(pad_request(n) + grow_pad));
  h.free(p);
}

TEST(system_memory, direct_chunks_live_alone_and_go_back_at_once) {
  scripted_system sys(placement::ascending);
  private_heap h;
  // Puts the heap past its first region, since direct regions are not used before that.
  void* keep = h.malloc(0);
  const size_type before = h->footprint.load();
  const size_type n = default_direct_threshold;
  void* p = h.malloc(n);
  ASSERT_NE(p, nullptr);
  chunk* c = chunk_of(p);
  EXPECT_TRUE(is_direct(c));
  const size_type region = granular(pad_request(n) + direct_pad);
  ASSERT_EQ(sys.mapped().size(), 2u);
  EXPECT_EQ(sys.mapped()[1].second, region);
  // In a direct chunk prev_size holds the distance from the region's start to the chunk. The
  // release depends on it to find the address that was mapped.
  EXPECT_EQ(byte_ptr(c) - c->prev_size, sys.mapped()[1].first);
  EXPECT_EQ(chunk_size(c), region - c->prev_size - direct_foot);
  EXPECT_EQ(usable_size(p), chunk_size(c) - direct_overhead);
  // The foot behind the chunk holds two closing heads, a fencepost and then a zero one, so a walk
  // past the chunk's end finds no ordinary neighbour.
  EXPECT_EQ(chunk_plus(c, chunk_size(c))->head, fencepost_head);
  EXPECT_EQ(chunk_plus(c, chunk_size(c) + word)->head, 0u);
  EXPECT_EQ(h->footprint.load(), before + region);
  std::memset(p, 0x5A, usable_size(p));
  EXPECT_HEAP_OK(h.state());

  // A refused release keeps the region and the footprint.
  sys.refuse_unmap(true);
  heap_free(h.state(), p);
  EXPECT_EQ(h->footprint.load(), before + region);
  sys.refuse_unmap(false);
  // Writes back the bare size with both status bits clear, the mark of a direct chunk, so that the
  // second release takes the direct path again.
  c->head = chunk_size(c);  // still the same direct chunk
  heap_free(h.state(), p);
  ASSERT_EQ(sys.unmapped().size(), 1u);
  EXPECT_EQ(sys.unmapped()[0], sys.mapped()[1]);
  EXPECT_EQ(h->footprint.load(), before);
  // The peak keeps the highest footprint reached and does not fall when the region goes back.
  EXPECT_EQ(h->peak_footprint, before + region);
  EXPECT_HEAP_OK(h.state());
  h.free(keep);
}

TEST(system_memory, aligned_direct_chunks_move_their_start_inside_the_region) {
  scripted_system sys(placement::ascending);
  private_heap h;
  void* keep = h.malloc(0);
  void* p = heap_memalign(h.state(), 8192, default_direct_threshold);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8192, 0u);
  chunk* c = chunk_of(p);
  EXPECT_TRUE(is_direct(c));
  EXPECT_EQ(byte_ptr(c) - c->prev_size, sys.mapped().back().first);
  // Moving the start forward for alignment adds to prev_size what it takes from the chunk size, so
  // offset, chunk and foot still add up to the whole mapping.
  EXPECT_EQ(c->prev_size + chunk_size(c) + direct_foot, sys.mapped().back().second);
  heap_free(h.state(), p);
  // The release must cover the mapping from its original start, not from the moved chunk.
  EXPECT_EQ(sys.unmapped().back(), sys.mapped().back());
  EXPECT_HEAP_OK(h.state());
  h.free(keep);
}

TEST(system_memory, the_direct_threshold_follows_its_parameter) {
  scripted_system sys(placement::ascending);
  private_heap h;
  void* keep = h.malloc(0);
  // params is not part of the private heap, so the default has to be stored again before the test
  // ends. At 4 MiB, a request of 1 MiB stays below the threshold and comes from an ordinary
  // region.
  params.direct_threshold.store(4 << 20);
  void* p = h.malloc(1 << 20);
  EXPECT_FALSE(is_direct(chunk_of(p)));
  params.direct_threshold.store(default_direct_threshold);
  void* q = h.malloc(1 << 20);
  EXPECT_TRUE(is_direct(chunk_of(q)));
  h.free(q);
  h.free(p);
  h.free(keep);
}

TEST(system_memory, a_region_after_the_newest_segment_extends_it) {
  scripted_system sys(placement::ascending);
  private_heap h;
  std::vector<void*> blocks;
  // Ten blocks of 30000 bytes need more than 300000 bytes, while one unit is 65536, so the heap
  // has to grow several times.
  for (int i = 0; i < 10; ++i) blocks.push_back(h.malloc(30000));
  EXPECT_GT(sys.mapped().size(), 1u);
  EXPECT_EQ(h->segments.next, nullptr);
  EXPECT_EQ(h->segments.base, sys.mapped()[0].first);
  EXPECT_EQ(h->segments.size, h->footprint.load());
  for (void* p : blocks) h.free(p);
  // With every block freed, the free space has merged into one top that spans the segment except
  // for its reserved tail.
  EXPECT_EQ(h->top_size, h->segments.size - top_reserve);
}

TEST(system_memory, a_region_just_below_a_segment_is_carved_at_once) {
  scripted_system sys(placement::descending);
  private_heap h;
  void* a = h.malloc(30000);
  // The first block leaves less than 65536 - 30000 = 35536 bytes in the top, too little for 40000.
  void* b = h.malloc(40000);  // more than the top holds: a region below the first one
  ASSERT_EQ(sys.mapped().size(), 2u);
  char* low = sys.mapped()[1].first;
  // The block is cut from the very start of the lower region, and the top above stays where it
  // was.
  EXPECT_EQ(b, low + user_offset);
  EXPECT_EQ(h->segments.base, low);
  EXPECT_EQ(h->segments.next, nullptr);
  EXPECT_EQ(h->lowest_address, low);
  // The rest of the new region lies free before the old first chunk.
  chunk* rest = chunk_plus(chunk_of(b), chunk_size(chunk_of(b)));
  EXPECT_FALSE(inuse_bit_set(rest));
  EXPECT_EQ(next_chunk(rest), chunk_of(a));
  h.free(a);
  h.free(b);
  EXPECT_EQ(allocated_memory(h.state()), 0u);
}

TEST(system_memory, a_distant_region_becomes_a_new_segment_and_an_empty_old_one_goes_back) {
  scripted_system sys(placement::gaps);
  private_heap h;
  void* a = h.malloc(20000);
  void* b = h.malloc(20000);
  // Base and size are copied now because h->segments describes the newer region after the next
  // growth, and the record of the old one lies inside the memory that is released later.
  char* old_base = h->segments.base;
  const size_type old_size = h->segments.size;
  void* c = h.malloc(40000);  // beyond the top: a new, distant segment
  ASSERT_EQ(sys.mapped().size(), 2u);
  ASSERT_NE(h->segments.next, nullptr);
  EXPECT_EQ(h->segments.base, sys.mapped()[1].first);
  segment* older = h->segments.next;
  EXPECT_EQ(older->base, old_base);
  EXPECT_EQ(older->size, old_size);
  // The old segment's record is kept in a chunk inside that segment. Setting prev_inuse_bit before
  // comparing makes the check independent of whether the chunk before the record is free.
  EXPECT_EQ(chunk_of(older)->head | prev_inuse_bit, segment_record_head);
  EXPECT_LE(byte_ptr(chunk_of(older)), old_base + old_size - top_reserve);
  EXPECT_HEAP_OK(h.state());  // fenceposts, the old top in its bin

  // Once both blocks are free they merge with the rest of the old top, leaving the segment with
  // nothing in use but its own record.
  h.free(a);
  h.free(b);
  // A refused release puts the chunk back.
  sys.refuse_unmap(true);
  EXPECT_EQ(release_empty_segments(h.state()), 0u);
  EXPECT_NE(h->segments.next, nullptr);
  EXPECT_HEAP_OK(h.state());
  sys.refuse_unmap(false);
  const size_type before = h->footprint.load();
  // The result is the number of bytes given back. From here on `older` points into unmapped memory
  // and must not be read.
  EXPECT_EQ(release_empty_segments(h.state()), old_size);
  EXPECT_EQ(h->segments.next, nullptr);
  EXPECT_EQ(h->footprint.load(), before - old_size);
  ASSERT_EQ(sys.unmapped().size(), 1u);
  EXPECT_EQ(sys.unmapped()[0], std::make_pair(old_base, old_size));
  EXPECT_EQ(h->release_countdown, initial_release_countdown);
  EXPECT_HEAP_OK(h.state());
  h.free(c);
}

TEST(system_memory, large_releases_count_down_to_a_search_for_empty_segments) {
  scripted_system sys(placement::gaps);
  private_heap h;
  void* a = h.malloc(20000);
  void* c = h.malloc(60000);  // a second, distant segment; the old top's rest is in a tree bin
  ASSERT_NE(h->segments.next, nullptr);
  ASSERT_NE(h->tree_map, 0u);
  chunk* rest = h->tree_bins[lowest_bit_index(h->tree_map)];
  // Subtracting the overhead makes the padded request equal the free chunk exactly, so nothing is
  // split off and d cannot be placed in the old segment.
  void* filler = h.malloc(chunk_size(rest) - chunk_overhead);  // takes the rest whole
  ASSERT_EQ(chunk_of(filler), rest);
  void* d = h.malloc(2 * min_large_size);  // now from the new segment's top
  // Separates d from the top, so that freeing d leaves a large free chunk instead of growing the
  // top.
  void* guard = h.malloc(0);
  h.free(a);
  h.free(filler);  // the old segment holds nothing now
  // Set after the old segment was emptied, so that the release of d, and not an earlier one,
  // triggers the search.
  h->release_countdown = 1;
  h.free(d);  // a large release: the countdown reaches 0
  EXPECT_EQ(h->segments.next, nullptr);
  EXPECT_EQ(h->release_countdown, initial_release_countdown);
  EXPECT_EQ(sys.unmapped().size(), 1u);
  h.free(c);
  h.free(guard);
}

TEST(system_memory, trim_cuts_whole_units_from_the_top_of_its_segment) {
  scripted_system sys(placement::ascending);
  private_heap h;
  // One region of four units whose top is then made exactly 200000 bytes.
  h.free(h.malloc(200000));
  ASSERT_EQ(h->segments.size, 4 * default_granularity);
  // Takes a chunk of top_size - 200000 bytes, which leaves exactly 200000 in the top.
  void* filler = h.malloc(h->top_size - 200000 - chunk_overhead);
  ASSERT_EQ(h->top_size, 200000u);
  char* end = h->segments.base + h->segments.size;
  // 200000 bytes hold three whole units of 65536, so 196608 are cut from the end and 3392 stay as
  // the top.
  EXPECT_EQ(trim_heap(h.state(), 0), 1);
  ASSERT_EQ(sys.unmapped().size(), 1u);
  EXPECT_EQ(sys.unmapped()[0], std::make_pair(end - 196608, size_type(196608)));
  EXPECT_EQ(h->top_size, 200000u - 196608u);
  EXPECT_EQ(h->segments.size, default_granularity);
  EXPECT_EQ(h->footprint.load(), default_granularity);
  EXPECT_HEAP_OK(h.state());
  // Nothing more to cut while at least the pad stays.
  EXPECT_EQ(trim_heap(h.state(), 0), 0);
  h.free(filler);
}

TEST(system_memory, trim_with_an_unusable_pad_only_looks_for_empty_segments) {
  scripted_system sys(placement::gaps);
  private_heap h;
  void* a = h.malloc(20000);
  void* c = h.malloc(60000);  // second, distant segment
  ASSERT_NE(h->segments.next, nullptr);
  h.free(a);
  const size_type top = h->top_size;
  // No top can keep a pad this large, so nothing is cut. The result is still 1 because the emptied
  // older segment was released.
  EXPECT_EQ(trim_heap(h.state(), max_request), 1);
  EXPECT_EQ(h->segments.next, nullptr);
  EXPECT_EQ(h->top_size, top);
  // The older segment is already gone and this pad cannot be kept either, so nothing is released.
  EXPECT_EQ(trim_heap(h.state(), ~size_type(0)), 0);
  h.free(c);
}

TEST(system_memory, a_refused_trim_stops_further_attempts_until_the_top_is_remade) {
  scripted_system sys(placement::ascending);
  private_heap h;
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(h.malloc(100000));
  sys.refuse_unmap(true);
  // Freeing the newest block first lets each one merge straight into the top, which therefore
  // keeps growing towards the trim threshold.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) h.free(*it);
  EXPECT_GT(h->top_size, default_trim_threshold);
  // The largest possible trigger cannot be exceeded by any top size, so later releases do not
  // repeat the refused call.
  EXPECT_EQ(h->trim_trigger, ~size_type(0));
  sys.refuse_unmap(false);
  // An explicit trim does not depend on the trigger. Its success remakes the top and restores the
  // default trigger.
  EXPECT_EQ(trim_heap(h.state(), 0), 1);
  EXPECT_EQ(h->trim_trigger, default_trim_threshold);
  EXPECT_LT(h->top_size, default_granularity);
}

TEST(system_memory, releases_that_grow_the_top_past_the_threshold_trim_it) {
  scripted_system sys(placement::ascending);
  private_heap h;
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(h.malloc(100000));
  const size_type peak = h->footprint.load();
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) h.free(*it);
  EXPECT_FALSE(sys.unmapped().empty());
  // Nothing is allocated any more, but a top that has not passed the threshold is left untrimmed,
  // so the bound is the threshold plus some units of slack rather than zero.
  EXPECT_LE(h->footprint.load(), default_trim_threshold + 2 * default_granularity);
  EXPECT_EQ(h->peak_footprint, peak);
  EXPECT_EQ(allocated_memory(h.state()), 0u);
}

// Linux takes back any page range of the top. Windows takes back only whole regions, so a cut
// that falls inside one releases nothing (test/win32/regions_test.cpp shows that rule).
#if !defined(_WIN32)
TEST(system_memory, the_real_system_gets_the_top_back) {
  // No scripted system here: the regions come from the real one, and the blocks are filled so that
  // their pages are really written.
  private_heap h;
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) {
    blocks.push_back(h.malloc(100000));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), i, 100000);
  }
  const size_type peak = h->footprint.load();
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) h.free(*it);
  // Where the system placed the regions apart, the older segments go with an explicit trim.
  trim_heap(h.state(), 0);
  // Only a loose bound is possible, because the system decides where the regions lie and so how
  // much each trim can return.
  EXPECT_LT(h->footprint.load(), peak / 2);
  EXPECT_HEAP_OK(h.state());
}
#endif

}  // namespace
}  // namespace zorvic_test
