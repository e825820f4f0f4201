// An arena's regions carved one after another from its reserved address space, and the heaps
// that stay one segment however the threads' growth interleaves.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "arena_checks.hpp"
#include "arena_space.hpp"
#include "arenas.hpp"
#include "detail/address_space.hpp"
#include "process_heap.hpp"

namespace ph = zorvic::process_heap;
namespace d = zorvic::container::detail;

namespace {

// Expected addresses in the tests on a private space are sums of this size, so a region of one
// unit at a must be followed by the next at exactly a + unit.
constexpr std::size_t unit = 65536;

bool all_zero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// A space of the test's own, given back whole at the end.
struct OwnSpace : testing::Test {
  void SetUp() override { ph::initialise(); }
  void TearDown() override {
    // Covers only the reservation s holds at the end. Regions mapped on their own, or carved from
    // a reservation s has since replaced, must be given back by the test itself.
    if (s.base != nullptr) ph::os::current.release(s.base, static_cast<std::size_t>(s.end - s.base));
  }
  ph::arena_space s;
};

TEST_F(OwnSpace, RegionsFollowEachOther) {
  char* a = static_cast<char*>(ph::space_map(s, unit));
  char* b = static_cast<char*>(ph::space_map(s, 3 * unit));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a + unit, b);
  // One unit at a and three at b make four adjoining units, so a single pass from a reads both
  // regions.
  EXPECT_TRUE(all_zero(a, 4 * unit));
  std::memset(a, 1, 4 * unit);  // writable throughout
}

TEST_F(OwnSpace, TheLastRegionGivenBackIsCarvedAgainAsFreshMemory) {
  char* a = static_cast<char*>(ph::space_map(s, unit));
  char* b = static_cast<char*>(ph::space_map(s, 2 * unit));
  ASSERT_NE(nullptr, b);
  std::memset(b, 7, 2 * unit);
  ASSERT_TRUE(ph::space_unmap(s, b + unit, unit));  // a tail of the last region
  EXPECT_EQ(b + unit, s.next);
  // Of the two units carved here the first was filled with 7 before it was given back and the
  // second was never used, so the zero check covers recycled and untouched memory alike.
  char* c = static_cast<char*>(ph::space_map(s, 2 * unit));
  EXPECT_EQ(b + unit, c);
  EXPECT_TRUE(all_zero(c, 2 * unit));  // what calloc counts on
  EXPECT_EQ(7, b[0]);
  EXPECT_NE(nullptr, a);
}

TEST_F(OwnSpace, AnEarlierRegionGoesBackWithoutMovingTheEnd) {
  char* a = static_cast<char*>(ph::space_map(s, unit));
  char* b = static_cast<char*>(ph::space_map(s, unit));
  ASSERT_NE(nullptr, b);
  ASSERT_TRUE(ph::space_unmap(s, a, unit));
  // The end stays at a + 2 * unit, and the next carve lands there instead of filling the hole left
  // at a.
  EXPECT_EQ(b + unit, s.next);
  EXPECT_EQ(b + unit, ph::space_map(s, unit));
}

TEST_F(OwnSpace, LargeRegionsAndAFullReservationGoElsewhere) {
  char* big = static_cast<char*>(ph::space_map(s, ph::space_largest_region + unit));
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(nullptr, s.base);  // mapped on its own
  EXPECT_TRUE(ph::space_unmap(s, big, ph::space_largest_region + unit));
  std::vector<char*> regions;
  // Fills the reservation with regions of the largest size, so that not even one more unit fits.
  for (std::size_t k = 0; k < ph::space_reservation / ph::space_largest_region; ++k)
    regions.push_back(static_cast<char*>(ph::space_map(s, ph::space_largest_region)));
  char* const first_base = s.base;
  char* more = static_cast<char*>(ph::space_map(s, unit));  // a new reservation
  ASSERT_NE(nullptr, more);
  EXPECT_NE(first_base, s.base);
  EXPECT_EQ(s.base, more);
  // By now s describes the second reservation, which is all TearDown will release, so the first
  // one's regions go straight back to the system here.
  for (char* r : regions) EXPECT_TRUE(ph::os::current.release(r, ph::space_largest_region));
}

TEST_F(OwnSpace, CommitsAheadOfNeed) {
  char* a = static_cast<char*>(ph::space_map(s, unit));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a + ph::space_commit_step, s.committed);
  const ph::os::calls saved = ph::os::current;
  ph::os::current.commit = [](void*, std::size_t) noexcept { return false; };
  // One unit is already carved, and unit + (space_commit_step - unit) is exactly the committed
  // step, so the refusing commit must not be needed.
  char* b = static_cast<char*>(ph::space_map(s, ph::space_commit_step - unit));  // no commit needed
  ph::os::current = saved;
  EXPECT_EQ(a + unit, b);
}

TEST_F(OwnSpace, RefusedReservationMapsOnItsOwnAndRefusedCommitGivesNull) {
  const ph::os::calls saved = ph::os::current;
  ph::os::current.reserve = [](std::size_t) noexcept -> void* { return nullptr; };
  void* p = ph::space_map(s, unit);
  // The table of system calls is shared, so it is restored before anything is checked or released.
  ph::os::current = saved;
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, s.base);
  EXPECT_TRUE(ph::space_unmap(s, p, unit));
  ph::os::current.commit = [](void*, std::size_t) noexcept { return false; };
  EXPECT_EQ(nullptr, ph::space_map(s, unit));  // reserved, but not committed
  ph::os::current = saved;
  // A refused commit keeps the reservation but advances neither mark, so no region counts as
  // carved; TearDown releases it because base is set.
  EXPECT_EQ(s.base, s.next);
  EXPECT_EQ(s.base, s.committed);
}

TEST(ArenaSpace, ArenasGrowingTogetherStayOneSegmentEach) {
  constexpr unsigned count = 4;
  ph::initialise();
  if (ph::arena_count.load() < count + 1) GTEST_SKIP() << "fewer processors than threads here";
  std::vector<unsigned> added(count), arena(count);
  std::atomic<unsigned> ready{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      // Allocating first means that a segment this block may bring is already in the count taken
      // below.
      ph::release(ph::allocate(1));
      arena[i] = ph::current_arena();
      const unsigned before = ph::arena_segments(arena[i]);
      // No thread starts to grow its arena until all four have taken their starting counts, which
      // makes the growths overlap.
      ready.fetch_add(1);
      while (ready.load() < count) std::this_thread::yield();
      // Half a reservation (8 MiB at most) in blocks below the direct threshold: dozens of
      // growths, interleaved, that fit one reservation however the first one was already used.
      constexpr std::size_t block = 40000;
      constexpr std::size_t total = std::min(std::size_t(8) << 20, ph::space_reservation / 2);
      std::vector<void*> blocks;
      // With the 8 MiB total this is 8388608 / 40000 = 209 blocks a thread.
      for (std::size_t k = 0; k < total / block; ++k) blocks.push_back(ph::allocate(block));
      // Counted while the blocks are still live, before their release can change the arena's
      // segments.
      added[i] = ph::arena_segments(arena[i]) - before;
      for (void* p : blocks) ph::release(p);
    });
  for (auto& t : threads) t.join();
  for (unsigned i = 0; i < count; ++i) EXPECT_LE(added[i], 1u) << "arena " << arena[i];
  expect_all_arenas_sound();
}

// Resident whole pages of [first, last), by mincore; allocates nothing (which could land there).
std::size_t resident_pages(const char* first, const char* last) {
  static unsigned char pages[4096];
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, so only whole pages count: with 4096-byte pages, 0x1010
  // to 0x4ff0 becomes 0x2000 to 0x4000, two pages.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(first) + page - 1) & ~(page - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(last) & ~(page - 1);
  const std::size_t count = to > from ? (to - from) / page : 0;
  // A range too long for the buffer or a failed mincore also yields 0, so a zero means something
  // only where the same range has given a positive count before.
  if (count == 0 || count > sizeof pages || ::mincore(reinterpret_cast<void*>(from), to - from, pages) != 0)
    return 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < count; ++k) n += pages[k] & 1;
  return n;
}

TEST(ArenaSpace, AFreeHoleOfTheThresholdGivesItsPagesBack) {
  constexpr std::size_t block = 60000;
  // The division rounds down, so two more blocks carry the run past the threshold by more than one
  // block.
  constexpr std::size_t run = ph::hole_threshold / block + 2;
  std::vector<char*> blocks;
  auto contiguous = [&](std::size_t from) {
    for (std::size_t k = from + 1; k < from + run; ++k)
      if (blocks[k] != blocks[k - 1] + d::chunk_size(d::chunk_of(blocks[k - 1]))) return false;
    return true;
  };
  // A run of blocks one after another, with blocks in use before and after it (the one after
  // keeps the hole from joining the top).
  std::size_t first = 0;
  bool found = false;
  for (int attempt = 0; attempt < 8 * static_cast<int>(run) && !found; ++attempt) {
    blocks.push_back(static_cast<char*>(ph::allocate(block)));
    ASSERT_NE(nullptr, blocks.back());
    std::memset(blocks.back(), 1, block);
    if (blocks.size() >= run + 2) {
      // With run + 2 blocks, first is 1: block 0 lies before the run and the newest block is left
      // out of it.
      first = blocks.size() - run - 1;
      // The tag bit says the chunk before the run is in use, so the hole cannot merge backwards
      // and start earlier than blocks[first].
      found = contiguous(first) && (d::chunk_of(blocks[first])->head & d::prev_inuse_bit) != 0;
    }
  }
  ASSERT_TRUE(found);
  const char* const from = blocks[first];
  const char* const to = blocks[first + run - 1] + block;
  EXPECT_GT(resident_pages(from, to), 0u);
  // Below the threshold a hole keeps its pages.
  std::size_t k = first;
  // Counts one block more than the hole will hold after each release, a margin for the tags that
  // make chunks larger than their blocks.
  for (; (k - first + 2) * block < ph::hole_threshold; ++k) ph::release(blocks[k]);
  EXPECT_GT(resident_pages(from, blocks[k - 1]), 0u);
  for (; k < first + run; ++k) ph::release(blocks[k]);
  // The free chunk keeps its tags at its start, so the page holding them may stay resident and
  // counting begins after them.
  EXPECT_EQ(0u, resident_pages(from + ph::free_tags, to));
  for (k = 0; k < blocks.size(); ++k)
    if (k < first || k >= first + run) ph::release(blocks[k]);
  EXPECT_EQ("", ph::check_arena(ph::current_arena()));
}

}  // namespace
