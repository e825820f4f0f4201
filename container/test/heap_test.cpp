// The core on private heaps: sizes, bins, the victim, merging, aligned allocation.
#include <cstdint>
#include <cstring>

#include "heap_test_support.hpp"

namespace zorvic_test {
namespace {

// Checks chunk sizes and bin numbers as plain arithmetic, then drives private heaps through short
// scripts of allocations and releases whose resulting addresses, bins, victim and top are known in
// advance. Each script starts from an empty heap, so its numbers depend on the exact order of its
// calls. Expected values that differ by word size are chosen with this flag. The heap checker runs
// after each call through private_heap, so damage shows at the step that caused it.
constexpr bool i386 = word == 4;

// A chunk is the request plus one word, rounded up to chunk_align and never below min_chunk. With
// 8-byte words 25 + 8 = 33 becomes 48; with 4-byte words 25 + 4 = 29 becomes 32.
TEST(heap_sizes, request_to_chunk_follows_the_word_size) {
  struct row {
    size_type request, chunk32, chunk64;
  };
  const row rows[] = {{0, 16, 32},  {1, 16, 32},     {11, 16, 32},    {12, 16, 32},    {13, 24, 32},
                      {20, 24, 32}, {21, 32, 32},    {24, 32, 32},    {25, 32, 48},    {40, 48, 48},
                      {41, 48, 64}, {244, 248, 256}, {245, 256, 256}, {488, 496, 496}, {489, 496, 512}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(request_to_chunk(r.request), i386 ? r.chunk32 : r.chunk64);
  }
}

TEST(heap_sizes, derived_constants) {
  if (i386) {
    EXPECT_EQ(chunk_align, 8u);
    EXPECT_EQ(min_chunk, 16u);
    EXPECT_EQ(max_request, 0xFFFFFFC0u);
    // The largest small chunk is one alignment step below min_large_size, and its header word
    // comes off that: 256 - 8 - 4 = 244, or 512 - 16 - 8 = 488 with 8-byte words.
    EXPECT_EQ(max_small_request, 244u);
    EXPECT_EQ(min_large_size, 256u);
    EXPECT_EQ(top_reserve, 40u);
    // Both heads are a size with the two low bits set: 4 + 3 here and 24 + 3 below, 8 + 3 and 48 +
    // 3 with 8-byte words.
    EXPECT_EQ(fencepost_head, 7u);
    EXPECT_EQ(segment_record_head, 27u);
  } else {
    EXPECT_EQ(chunk_align, alignof(std::max_align_t));
    EXPECT_EQ(min_chunk, 32u);
    EXPECT_EQ(max_request, ~size_type(0) - 127);
    EXPECT_EQ(max_small_request, 488u);
    EXPECT_EQ(min_large_size, 512u);
    EXPECT_EQ(top_reserve, 80u);
    EXPECT_EQ(fencepost_head, 11u);
    EXPECT_EQ(segment_record_head, 51u);
  }
}

TEST(heap_sizes, tree_bin_index_and_key_shift) {
  // Sizes in units of the smallest large chunk (256 bytes on i386, 512 on x86_64).
  const size_type l = min_large_size;
  struct row {
    size_type size;
    unsigned bin;
  };
  // Each power of two is split into two bins, the even one for its lower half and the odd one for
  // its upper half: 2 * l starts bin 2 and 3 * l starts bin 3. The last bin has no upper end, so
  // it takes everything from 1.5 * 2^15 * l up to max_request.
  const row rows[] = {{l, 0},
                      {l + l / 2 - chunk_align, 0},
                      {l + l / 2, 1},
                      {2 * l - chunk_align, 1},
                      {2 * l, 2},
                      {3 * l - chunk_align, 2},
                      {3 * l, 3},
                      {4 * l, 4},
                      {l << 15, 30},
                      {(l << 15) + (l << 14) - chunk_align, 30},
                      {(l << 15) + (l << 14), 31},
                      {l << 16, 31},
                      {max_request, 31}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    EXPECT_EQ(tree_index(r.size), r.bin);
  }
  if (i386) {
    EXPECT_EQ(tree_index(8u << 20), 30u);
    EXPECT_EQ(tree_index((12u << 20) - 8), 30u);
    EXPECT_EQ(tree_index(12u << 20), 31u);
    EXPECT_EQ(tree_index(767), 2u);
    EXPECT_EQ(tree_index(768), 3u);
    // Bin 0 holds 256 to 383 on i386, so bits 8 and 7 are fixed by the bin and bit 6 is the first
    // that tells sizes apart. Moving bit 6 to bit 31 takes a shift of 25.
    EXPECT_EQ(tree_key_shift(0), 25u);
    EXPECT_EQ(tree_key_shift(2), 24u);
    EXPECT_EQ(tree_key_shift(30), 10u);
  } else {
    EXPECT_EQ(tree_key_shift(0), 56u);
    EXPECT_EQ(tree_key_shift(30), 41u);
  }
  // The last bin is open-ended and has no fixed leading bits to skip, so its key is the whole
  // size.
  EXPECT_EQ(tree_key_shift(31), 0u);
  // The key's first bit is the bit just below the bin's two leading bits.
  EXPECT_EQ(key_bit((l + l / 4) << tree_key_shift(0)), 1u);
  // On i386, 320 = 256 + 64 has bit 6 set, while 288 = 256 + 32 has it clear.
  EXPECT_EQ(key_bit((l + l / 8) << tree_key_shift(0)), 0u);
}

TEST(heap_core, first_allocation_obtains_one_region) {
  private_heap h;
  void* p = h.malloc(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(chunk_size(chunk_of(p)), min_chunk);
  EXPECT_EQ(usable_size(p), i386 ? 12u : 24u);
  EXPECT_EQ(h->footprint.load(), 65536u);
  EXPECT_EQ(h->peak_footprint, 65536u);
  EXPECT_EQ(h->top_size, 65536u - top_reserve - min_chunk);
  if (i386) {
    EXPECT_EQ(h->top_size, 65480u);
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % chunk_align, 0u);
  EXPECT_NE(h->stamp, 0u);
  EXPECT_EQ(h->stamp & 15u, 8u);
  EXPECT_EQ(h->release_countdown, 4095u);
  // The first chunk starts exactly at the region's base, with nothing in front of it.
  EXPECT_EQ(chunk_of(p), chunk_at(h->segments.base));
}

TEST(heap_core, one_to_twelve_bytes_share_the_minimum_chunk) {
  private_heap h;
  // The last turn asks for one byte more than a minimum chunk can hold, 13 on i386 or 25 with
  // 8-byte words, and must move up one size class. The blocks are not released one by one:
  // private_heap gives back whole regions when it ends.
  for (size_type n = 0; n <= min_chunk - chunk_overhead + 1; ++n) {
    SCOPED_TRACE(n);
    void* p = h.malloc(n);
    EXPECT_EQ(chunk_size(chunk_of(p)), n <= min_chunk - chunk_overhead ? min_chunk : min_chunk + chunk_align);
    EXPECT_GE(usable_size(p), n);
  }
}

TEST(heap_core, exact_or_next_small_bin_is_handed_out_whole) {
  private_heap h;
  // A chunk one size class above the request, kept apart from other free memory.
  void* a = h.malloc(min_chunk + chunk_align - chunk_overhead);
  // Without a block in use after it, a would merge into the top on release and never reach a bin.
  void* guard = h.malloc(0);
  h.free(a);
  const unsigned bin = small_index(min_chunk + chunk_align);
  EXPECT_NE(h->small_map & index_bit(bin), 0u);
  void* b = h.malloc(0);
  EXPECT_EQ(b, a);
  // Cutting off a minimum chunk would leave only chunk_align bytes, too few for a chunk of their
  // own, so the surplus stays with the block and no victim appears.
  EXPECT_EQ(chunk_size(chunk_of(b)), min_chunk + chunk_align);
  EXPECT_EQ(h->small_map, 0u);
  EXPECT_EQ(h->victim_size, 0u);
  h.free(b);
  h.free(guard);
}

TEST(heap_core, split_of_a_larger_small_chunk_makes_the_victim) {
  private_heap h;
  const size_type big = 8 * chunk_align;  // 64 on i386
  void* a = h.malloc(big - chunk_overhead);
  void* guard = h.malloc(0);
  h.free(a);
  void* b = h.malloc(0);
  ASSERT_EQ(b, a);
  EXPECT_EQ(chunk_size(chunk_of(b)), min_chunk);
  EXPECT_EQ(h->victim, chunk_plus(chunk_of(a), min_chunk));
  EXPECT_EQ(h->victim_size, big - min_chunk);
  // Consecutive small requests come from the victim, adjacent to each other.
  void* c = h.malloc(0);
  EXPECT_EQ(chunk_of(c), chunk_plus(chunk_of(b), min_chunk));
  EXPECT_EQ(h->victim_size, big - 2 * min_chunk);
  // A request the victim cannot serve, from a larger bin: the old victim goes to its small bin.
  void* d = h.malloc(8 * chunk_align - chunk_overhead);  // a chunk of 64 bytes (i386) in bin 8
  void* guard2 = h.malloc(2 * big);                      // too large for the victim: from the top, after d
  h.free(d);
  chunk* old_victim = h->victim;
  const size_type old_size = h->victim_size;
  // The request needs a chunk of 5 * chunk_align, which leaves 3 * chunk_align of d, 24 bytes on
  // i386. That is enough for a chunk, so it becomes the new victim and displaces the old one.
  void* e = h.malloc(4 * chunk_align);  // 40 bytes (i386): more than the victim's 32
  EXPECT_EQ(e, d);
  EXPECT_EQ(h->victim, chunk_plus(chunk_of(d), 5 * chunk_align));
  EXPECT_EQ(h->victim_size, 3 * chunk_align);
  EXPECT_NE(h->victim, old_victim);
  EXPECT_NE(h->small_map & index_bit(small_index(old_size)), 0u);
  EXPECT_HEAP_OK(h.state());
  // a and d are left out because b and e are the same addresses; naming both would release a block
  // twice.
  for (void* p : {b, c, e, guard, guard2}) h.free(p);
}

TEST(heap_core, victim_serves_when_it_fits_and_is_handed_out_whole_when_small) {
  private_heap h;
  const size_type big = 8 * chunk_align;
  void* a = h.malloc(big - chunk_overhead);
  void* guard = h.malloc(0);
  h.free(a);
  void* b = h.malloc(0);  // victim of big - min_chunk bytes remains
  const size_type left = h->victim_size;
  // A request of the whole victim minus less than a minimum chunk takes all of it.
  void* c = h.malloc(left - chunk_align - chunk_overhead);
  EXPECT_EQ(chunk_size(chunk_of(c)), left);
  EXPECT_EQ(h->victim, nullptr);
  EXPECT_EQ(h->victim_size, 0u);
  for (void* p : {b, c, guard}) h.free(p);
}

TEST(heap_core, freeing_next_to_the_victim_merges_into_it) {
  private_heap h;
  const size_type big = 8 * chunk_align;
  void* a = h.malloc(big - chunk_overhead);
  void* guard = h.malloc(0);
  h.free(a);
  void* b = h.malloc(0);
  ASSERT_EQ(h->victim, chunk_plus(chunk_of(b), min_chunk));
  h.free(b);  // b lies just before the victim
  // The victim's start moves back to b and its size becomes 16 + 48 = 64 on i386, so the two free
  // neighbours do not stay separate chunks.
  EXPECT_EQ(h->victim, chunk_of(b));
  EXPECT_EQ(h->victim_size, big);
  h.free(guard);
}

TEST(heap_core, freeing_between_two_free_chunks_merges_all_three) {
  private_heap h;
  const size_type n = 100;
  void* a = h.malloc(n);
  void* b = h.malloc(n);
  void* c = h.malloc(n);
  void* guard = h.malloc(0);
  const size_type s = chunk_size(chunk_of(a));
  h.free(a);
  h.free(c);
  // b goes last so that one release has to merge in both directions.
  h.free(b);
  chunk* merged = chunk_of(a);
  EXPECT_EQ(chunk_size(merged), 3 * s);
  EXPECT_FALSE(inuse_bit_set(merged));
  EXPECT_FALSE(prev_inuse(chunk_of(guard)));
  // The chunk after a free one stores that chunk's size and has its prev_inuse bit clear, which is
  // how a later release finds the start of the free chunk before it.
  EXPECT_EQ(chunk_of(guard)->prev_size, 3 * s);
  // The merged chunk serves a request of its whole size.
  void* d = h.malloc(3 * s - chunk_overhead);
  EXPECT_EQ(d, a);
  h.free(d);
  h.free(guard);
}

TEST(heap_core, a_free_chunk_next_to_the_top_is_absorbed) {
  private_heap h;
  void* a = h.malloc(1000);
  void* b = h.malloc(1000);
  const size_type top_before = h->top_size;
  const size_type s = chunk_size(chunk_of(b));
  h.free(b);
  EXPECT_EQ(h->top, chunk_of(b));
  EXPECT_EQ(h->top_size, top_before + s);
  // a borders the top only because b was absorbed first. With both gone the top is the whole
  // region less its reserve, and the empty tree map shows that neither large chunk was left in a
  // bin.
  h.free(a);
  EXPECT_EQ(h->top, chunk_of(a));
  EXPECT_EQ(h->top_size, 65536u - top_reserve);
  EXPECT_EQ(h->tree_map, 0u);
}

TEST(heap_core, small_bins_are_last_in_first_out) {
  private_heap h;
  void* a = h.malloc(20);
  void* g1 = h.malloc(0);
  void* b = h.malloc(20);
  void* g2 = h.malloc(0);
  h.free(a);
  h.free(b);
  // b was released last and comes back first. Both addresses are live again afterwards, so the
  // final loop may release them.
  EXPECT_EQ(h.malloc(20), b);
  EXPECT_EQ(h.malloc(20), a);
  for (void* p : {a, b, g1, g2}) h.free(p);
}

TEST(heap_core, tree_bins_hand_out_the_oldest_of_equal_sizes) {
  private_heap h;
  const size_type n = 4 * min_large_size;
  void* blocks[4];
  void* guards[4];
  for (int i = 0; i < 4; ++i) {
    blocks[i] = h.malloc(n);
    guards[i] = h.malloc(0);
  }
  for (void* p : blocks) h.free(p);
  const unsigned bin = tree_index(chunk_size(chunk_of(blocks[0])));
  EXPECT_NE(h->tree_map & index_bit(bin), 0u);
  // Equal sizes come back in the order they were released, the opposite of the small bins. Taking
  // the last one must also clear the bin's bit in the map.
  for (void* p : blocks) EXPECT_EQ(h.malloc(n), p);
  EXPECT_EQ(h->tree_map, 0u);
  for (void* p : blocks) h.free(p);
  for (void* p : guards) h.free(p);
}

TEST(heap_core, large_requests_take_the_best_fit) {
  private_heap h;
  const size_type l = min_large_size;
  // Free chunks of several sizes in several bins, each kept apart by a guard.
  const size_type sizes[] = {5 * l, 2 * l, 3 * l + 4 * chunk_align, 3 * l, 9 * l, l + chunk_align};
  std::vector<void*> blocks, guards;
  for (size_type s : sizes) {
    blocks.push_back(h.malloc(s - chunk_overhead));
    guards.push_back(h.malloc(0));
  }
  for (void* p : blocks) h.free(p);
  struct row {
    size_type request;
    int expect;  // index into sizes
  };
  // Nothing is released between rows, so their order matters. The request of 6 * l passes over 5 *
  // l and cuts 9 * l, leaving 3 * l free; the next request, for l, must still prefer l +
  // chunk_align to that remainder.
  const row rows[] = {{3 * l, 3}, {3 * l + chunk_align, 2}, {6 * l, 4}, {l, 5}, {2 * l - chunk_align, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.request);
    void* p = h.malloc(r.request - chunk_overhead);
    EXPECT_EQ(p, blocks[static_cast<std::size_t>(r.expect)]);
  }
  EXPECT_HEAP_OK(h.state());
}

TEST(heap_core, the_small_path_ends_at_the_largest_small_request) {
  private_heap h;
  void* a = h.malloc(max_small_request);
  void* b = h.malloc(max_small_request + 1);
  // On i386, 244 + 4 = 248 is the last small size; one byte more gives 249, which rounds up to
  // 256, the first tree size.
  EXPECT_EQ(chunk_size(chunk_of(a)), min_large_size - chunk_align);
  EXPECT_EQ(chunk_size(chunk_of(b)), min_large_size);
  if (i386) {
    EXPECT_EQ(chunk_size(chunk_of(a)), 248u);
    EXPECT_EQ(chunk_size(chunk_of(b)), 256u);
  }
  h.free(a);
  h.free(b);
}

TEST(heap_core, requests_at_the_limit_are_refused) {
  private_heap h;
  void* keep = h.malloc(0);
  // The limit itself is already refused, so a request has to be strictly below max_request.
  EXPECT_EQ(h.malloc(max_request), nullptr);
  EXPECT_EQ(h.malloc(~size_type(0)), nullptr);
  EXPECT_EQ(h.malloc(max_request - 1), nullptr);  // rounding for the system wraps: refused
  EXPECT_EQ(heap_memalign(h.state(), 64, max_request - 64), nullptr);
  // Alignments beyond the largest power of two are refused (they cannot be rounded up).
  const size_type top_bit = size_type(1) << (size_bits - 1);
  // On i386 the next power of two after 0x80000001 would be 2^32, which wraps to zero.
  EXPECT_EQ(heap_memalign(h.state(), top_bit + 1, 10), nullptr);
  EXPECT_EQ(heap_memalign(h.state(), ~size_type(0), 10), nullptr);
  EXPECT_HEAP_OK(h.state());
  h.free(keep);
}

TEST(heap_core, releasing_null_does_nothing) {
  private_heap h;
  h.free(nullptr);
  // The top is still null, so releasing null on an unused heap must not obtain a region.
  EXPECT_EQ(h->top, nullptr);
  void* p = h.malloc(10);
  const size_type top = h->top_size;
  h.free(nullptr);
  EXPECT_EQ(h->top_size, top);
  h.free(p);
}

TEST(heap_memalign, alignments_are_rounded_up_to_powers_of_two) {
  private_heap h;
  struct row {
    size_type asked, got;
  };
  // Below the minimum chunk the alignment is the minimum chunk (16 or 32 bytes).
  const row rows[] = {{min_chunk / 2 + 1, min_chunk},
                      {min_chunk, min_chunk},
                      {24, 32},
                      {33, 64},
                      {64, 64},
                      {100, 128},
                      {4096, 4096},
                      {3000, 4096},
                      {65536, 65536}};
  std::vector<void*> keep;
  for (const row& r : rows) {
    for (size_type n : {size_type(0), size_type(1), size_type(100), size_type(5000)}) {
      SCOPED_TRACE(testing::Message() << "alignment " << r.asked << " bytes " << n);
      void* p = heap_memalign(h.state(), r.asked, n);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % r.got, 0u);
      EXPECT_GE(usable_size(p), n);
      // The tail beyond a minimum chunk has been given back.
      EXPECT_LE(chunk_size(chunk_of(p)), request_to_chunk(n) + min_chunk);
      // Writing each requested byte before the check makes a block that overlaps a neighbour's
      // header show up as heap damage.
      std::memset(p, 0xAB, n);
      EXPECT_HEAP_OK(h.state());
      // Blocks stay live until the end, so later alignments have to be met in a heap that is
      // already partly filled.
      keep.push_back(p);
    }
  }
  for (void* p : keep) h.free(p);
  EXPECT_EQ(allocated_memory(h.state()), 0u);
}

}  // namespace
}  // namespace zorvic_test
