// Small blocks from size-class pages: the classes, a block's page found from its address, the
// lists of a thread heap (releases by the owner and by others, full pages told of releases), the
// empty pages given back, the heaps of ended threads taken over, and the cache of regions of
// their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "arena_checks.hpp"
#include "arenas.hpp"
#include "detail/address_space.hpp"
#include "direct_cache.hpp"
#include "emulator.hpp"
#include "process_heap.hpp"
#include "size_classes.hpp"
#include "small_pages.hpp"
#include "thread_heap.hpp"

namespace ph = zorvic::process_heap;

namespace {

TEST(SizeClasses, EveryRequestGetsTheSmallestClassThatHoldsItWithBoundedWaste) {
  for (std::size_t n = 0; n <= ph::small_max; ++n) {
    const unsigned c = ph::class_of(n);
    ASSERT_LT(c, ph::class_count) << n;
    const std::size_t size = ph::classes.size[c];
    ASSERT_GE(size, n) << n;
    ASSERT_EQ(0u, size % 16) << n;
    if (c > 0) {
      ASSERT_LT(ph::classes.size[c - 1], n) << n;
    }
    // At most 15 bytes below 256, at most an eighth above.
    if (n > 256) {
      ASSERT_LE(size - n, n / 8) << n;
    }
  }
  for (std::size_t p = 16; p <= ph::small_max; p <<= 1) EXPECT_EQ(p, ph::classes.size[ph::class_of(p)]);
}

// The quotient by multiplication that finds a block's index is exact for every offset of a page,
// and its remainder tells a block's start.
TEST(SizeClasses, BlockIndexByReciprocalIsExactForEveryOffset) {
  for (unsigned c = 0; c < ph::class_count; ++c) {
    const std::uint32_t size = ph::classes.size[c];
    const std::uint32_t r = ph::reciprocal_of(size);
    for (std::uint32_t off = 0; off < ph::small_page_bytes; ++off) {
      const std::uint64_t product = std::uint64_t(off) * r;
      ASSERT_EQ(off / size, static_cast<std::uint32_t>(product >> 32))
          << "size " << size << " offset " << off;
      // The low half tells a block's start.
      ASSERT_EQ(off % size == 0, static_cast<std::uint32_t>(product) < r)
          << "size " << size << " offset " << off;
    }
  }
}

TEST(SmallPages, ABlocksPageClassAndOwnerComeFromItsAddress) {
  std::vector<void*> blocks;
  for (std::size_t n : {1, 16, 17, 100, 1000, 4096, 20000, 32768}) {
    SCOPED_TRACE(n);
    void* p = ph::allocate(n);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(ph::page_map::small_segment, ph::page_map::entry(p));
    ph::small_page* pg = ph::page_of(p);
    EXPECT_EQ(ph::class_of(n), pg->cls().load());
    EXPECT_EQ(ph::current_heap, pg->owner().load());
    EXPECT_NE(ph::no_block, ph::block_index(p));
    // What a release reads of the page lies in the segment's first slot, past its descriptors.
    EXPECT_EQ(&pg->hot(), &ph::hot_of(p));
    const auto at = reinterpret_cast<std::uintptr_t>(&ph::hot_of(p)) -
                    reinterpret_cast<std::uintptr_t>(ph::segment_of(p));
    EXPECT_GE(at, sizeof(ph::segment_header));
    EXPECT_LT(at, ph::small_page_bytes);
    EXPECT_EQ(ph::classes.size[ph::class_of(n)], ph::usable_size(p));
    EXPECT_NE(0u, ph::index_in_segment(pg));  // slot 0 holds the descriptors
    blocks.push_back(p);
  }
  for (void* p : blocks) ph::release(p);
  expect_all_arenas_sound();
}

// Aligned requests up to small_max come from the classes of powers of two, whose blocks are
// aligned to their size.
// Segments next to each other keep their pages' hot entries at different offsets of their first
// slot (else they would compete for the same sets of the caches), every entry of a segment in
// the slot and apart from every other.
TEST(SmallPages, HotEntriesOfNeighbouringSegmentsLieApart) {
  std::vector<std::uintptr_t> offsets;
  for (unsigned k = 0; k < ph::hot_colours; ++k) {
    const std::uintptr_t segment = (std::uintptr_t(0x12345) + k) << ph::segment_shift;
    const auto first = reinterpret_cast<std::uintptr_t>(ph::hot_entries(segment));
    for (unsigned i = 1; i < ph::pages_per_segment; ++i) {
      const std::uintptr_t block = segment + (std::uintptr_t(i) << ph::small_page_shift) + 48;
      ASSERT_EQ(first + i * sizeof(ph::page_hot),
                reinterpret_cast<std::uintptr_t>(&ph::hot_of(reinterpret_cast<void*>(block))));
    }
    ASSERT_LE(first - segment + ph::pages_per_segment * sizeof(ph::page_hot), ph::small_page_bytes);
    offsets.push_back((first - segment) % (32 << 10));
  }
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets.end(), std::adjacent_find(offsets.begin(), offsets.end()));
}

TEST(SmallPages, AlignedRequestsComeFromPowerOfTwoClasses) {
  for (std::size_t a = 32; a <= ph::small_max; a <<= 1) {
    SCOPED_TRACE(a);
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) {
      void* p = ph::allocate_aligned(a, a / 2 + 1);
      ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % a);
      EXPECT_EQ(ph::page_map::small_segment, ph::page_map::entry(p));
      blocks.push_back(p);
    }
    for (void* p : blocks) ph::release(p);
  }
  expect_all_arenas_sound();
}

// How many of the blocks wait in the packets of the calling thread's inbox (the thread's own
// state, which the thread releases at its end, comes with them).
std::size_t packed(const std::vector<void*>& blocks) {
  std::size_t n = 0;
  for (ph::remote_packet* pk = ph::current_heap->inbox.load(); pk != nullptr; pk = pk->next)
    for (std::uintptr_t i = 0; i < pk->count; ++i)
      for (void* b : blocks) n += b == pk->blocks[i];
  return n;
}

// Blocks that another thread released come back to their owner in a packet of pointers, which
// the owner takes apart when an allocation leaves the fast path: the blocks go to its bins, and
// are handed out again. Until then they count as in use on their pages.
TEST(SmallPages, ReleasesByOthersComeBackToTheOwnerInPackets) {
  ph::flush_thread_heap();
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(ph::allocate(64));
  ph::small_page* pg = ph::page_of(blocks[0]);
  const std::uint32_t used = pg->used;
  std::thread([&] {
    for (int i = 0; i < 40; ++i) ph::release(blocks[i]);  // its end sends what its bin holds
  }).join();
  EXPECT_EQ(used, pg->used);
  ph::remote_packet* pk = ph::current_heap->inbox.load();
  ASSERT_NE(nullptr, pk);
  EXPECT_EQ(40u, packed(std::vector<void*>(blocks.begin(), blocks.begin() + 40)));
  expect_all_arenas_sound();
  std::vector<void*> again;
  unsigned reused = 0;
  for (int i = 0; i < 200; ++i) {
    void* p = ph::allocate(64);
    again.push_back(p);
    for (int k = 0; k < 40; ++k) reused += blocks[k] == p;
  }
  EXPECT_EQ(40u, reused);
  EXPECT_EQ(nullptr, ph::current_heap->inbox.load());
  expect_all_arenas_sound();
  for (void* p : again) ph::release(p);
  for (std::size_t i = 40; i < blocks.size(); ++i) ph::release(blocks[i]);
  expect_all_arenas_sound();
}

// Another heap's blocks wait in the releasing thread's bin, up to the bin's bound; the release
// that finds the bin full sends its older half to packets for their owners, and a packet goes
// when it is full or the thread ends.
TEST(SmallPages, ReleasesOfOthersBlocksWaitInTheReleasersBin) {
  ph::flush_thread_heap();
  std::vector<void*> blocks;
  // (48 bytes: the thread's own state, which it releases at its end, is of another class.)
  for (unsigned i = 0; i < 8 * ph::bin_start; ++i) blocks.push_back(ph::allocate(48));
  std::atomic<int> step{0};
  std::thread other([&] {
    for (unsigned i = 0; i < ph::bin_start; ++i) ph::release(blocks[i]);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    // Each full bin sends half its blocks to the open packet: the packet fills and goes.
    for (unsigned i = ph::bin_start; i < blocks.size(); ++i) ph::release(blocks[i]);
    step = 3;
    while (step.load() != 4) std::this_thread::yield();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_EQ(nullptr, ph::current_heap->inbox.load());
  step = 2;
  while (step.load() != 3) std::this_thread::yield();
  ph::remote_packet* pk = ph::current_heap->inbox.load();
  ASSERT_NE(nullptr, pk);
  EXPECT_EQ(nullptr, pk->next);
  EXPECT_EQ(ph::packet_blocks, pk->count);
  EXPECT_EQ(blocks[0], pk->blocks[0]);  // the oldest first
  step = 4;
  other.join();
  EXPECT_EQ(blocks.size(), packed(blocks));
  expect_all_arenas_sound();
  ph::flush_thread_heap();
  expect_all_arenas_sound();
}

// A thread that allocates from a class (its bin ran empty once) keeps others' blocks in its bin
// when the bin overflows, as long as its own blocks there make room: its own go to their pages,
// the others' stay and are handed out by it again (their owner may not allocate for a long time).
TEST(SmallPages, AThreadThatAllocatesAClassKeepsOthersBlocksWhenItsBinOverflows) {
  ph::flush_thread_heap();
  std::vector<void*> blocks;
  for (unsigned i = 0; i < ph::bin_start + 1; ++i) blocks.push_back(ph::allocate(48));
  const unsigned c = ph::class_of(48);
  std::vector<void*> again;
  std::thread([&] {
    // Its first allocation fills the bin with bin_start blocks (the bound doubled: 2 bin_start),
    // which it then takes out.
    std::vector<void*> mine;
    mine.reserve(ph::bin_start);
    for (unsigned i = 0; i < ph::bin_start; ++i) mine.push_back(ph::allocate(48));
    ph::class_bin& bin = ph::current_heap->bins[c];
    ASSERT_EQ(2 * ph::bin_start, static_cast<unsigned>(bin.limit - bin.base));
    ASSERT_EQ(bin.base, bin.top);
    // The older half holds others' blocks and as many of its own: the last release finds the
    // bin full, and only its own go.
    const unsigned first = ph::bin_start / 2;
    for (unsigned i = 0; i < first; ++i) ph::release(blocks[i]);
    for (void* b : mine) ph::release(b);
    for (std::size_t i = first; i < blocks.size(); ++i) ph::release(blocks[i]);
    unsigned foreign = 0;
    for (void** s = bin.base; s != bin.top; ++s)
      foreign += (reinterpret_cast<std::uintptr_t>(*s) & ph::foreign_bit) != 0;
    EXPECT_EQ(blocks.size(), foreign);
    EXPECT_EQ(0u, ph::current_heap->outgoing_count);
    again.reserve(bin.top - bin.base);
    while (bin.top != bin.base) again.push_back(ph::allocate(48));
    for (void* b : again) ph::release(b);  // its end sends others' blocks home
  }).join();
  EXPECT_EQ(blocks.size(), packed(blocks));  // (before this thread allocates: it takes them apart)
  for (void* b : blocks) EXPECT_NE(again.end(), std::find(again.begin(), again.end(), b));
  expect_all_arenas_sound();
  ph::flush_thread_heap();
  expect_all_arenas_sound();
}

// A thread that releases another heap's block hands it out again itself (the block never goes
// back to its owner meanwhile); its end sends what stays in its bins to the pages.
TEST(SmallPages, TheReleaserHandsOutAnotherHeapsBlockAgain) {
  void* p = ph::allocate(64);
  void* again = nullptr;
  std::thread([&] {
    ph::release(p);
    again = ph::allocate(64);
    ph::release(again);
  }).join();
  EXPECT_EQ(p, again);
  expect_all_arenas_sound();
}

// A page whose blocks are all handed out goes to the full list; the first release pushed onto it
// (by a thread whose packet's receiver has no thread: an orphan) tells the owner, and the next
// thread, which takes the orphan over, gets the page back into its class's list.
TEST(SmallPages, AFullPageIsToldOfAReleaseOntoIt) {
  ph::release(ph::allocate(1));  // this thread has its heap (else its first release would take the orphan)
  ph::flush_thread_heap();
  const std::size_t size = 4096;
  const std::uint32_t per_page = ph::page_capacity(ph::class_of(size));
  std::vector<void*> blocks;
  ph::thread_heap* first_heap = nullptr;
  std::thread([&] {
    for (std::uint32_t i = 0; i < 3 * per_page; ++i) blocks.push_back(ph::allocate(size));
    first_heap = ph::current_heap;
  }).join();
  ph::small_page* first = ph::page_of(blocks[0]);
  ASSERT_EQ(ph::heap_orphan, first_heap->kind);
  ASSERT_EQ(1, first->in_full);
  ASSERT_EQ(std::uintptr_t(ph::tf_full), ph::stack_state(first->thread_free.load()));
  ph::release(blocks[0]);
  ph::flush_thread_heap();  // the orphan's inbox is closed: onto the page
  EXPECT_EQ(first, first_heap->notified.load());
  EXPECT_EQ(std::uintptr_t(ph::tf_notified), ph::stack_state(first->thread_free.load()));
  expect_all_arenas_sound();
  std::thread([&] {
    ph::release(ph::allocate(16));
    EXPECT_EQ(first_heap, ph::current_heap);
    EXPECT_EQ(nullptr, first_heap->notified.load());
    EXPECT_EQ(0, first->in_full);
    bool again = false;
    for (std::uint32_t i = 0; i < 2 * per_page && !again; ++i) {
      void* p = ph::allocate(size);
      again = p == blocks[0];
      if (!again) blocks.push_back(p);
    }
    EXPECT_TRUE(again);
    for (std::size_t i = 1; i < blocks.size(); ++i) ph::release(blocks[i]);
  }).join();
  expect_all_arenas_sound();
}

// Pages of the calling thread's heap of class c.
unsigned pages_of_class(unsigned c) {
  unsigned n = 0;
  for (ph::segment_header* s = ph::first_segment(); s != nullptr; s = s->next)
    for (ph::small_page& pg : s->pages)
      if (pg.cls().load() == c && pg.owner().load() == ph::current_heap) ++n;
  return n;
}

TEST(SmallPages, EmptyPagesGoBackToTheArena) {
  ph::flush_thread_heap();
  const unsigned c = ph::class_of(1000);
  std::vector<void*> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(ph::allocate(1000));  // 32 pages
  EXPECT_GE(pages_of_class(c), 32u);
  for (void* p : blocks) ph::release(p);
  // What stays: the pages of the blocks still in the bin, and the class's last page (until the
  // heap is flushed).
  EXPECT_LE(pages_of_class(c), ph::bin_capacity(c) / ph::page_capacity(c) + 2);
  ph::flush_thread_heap();
  EXPECT_EQ(0u, pages_of_class(c));
  expect_all_arenas_sound();
}

// A thread's end leaves its heap to the next thread that starts: the pages that still hold its
// blocks (released meanwhile by others) are the new thread's.
TEST(ThreadHeaps, TheHeapOfAnEndedThreadIsTakenOverByTheNext) {
  ph::release(ph::allocate(1));  // this thread has its heap (else its first release would take the orphan)
  ph::thread_heap* first = nullptr;
  std::vector<void*> kept;
  std::thread([&] {
    for (int i = 0; i < 500; ++i) kept.push_back(ph::allocate(static_cast<std::size_t>(16 + i % 300)));
    first = ph::current_heap;
  }).join();
  ASSERT_EQ(ph::heap_orphan, first->kind);
  expect_all_arenas_sound();
  for (std::size_t i = 0; i < kept.size(); i += 2) ph::release(kept[i]);  // told to the orphan
  expect_all_arenas_sound();
  ph::thread_heap* second = nullptr;
  std::thread([&] {
    ph::release(ph::allocate(16));
    second = ph::current_heap;
    for (std::size_t i = 1; i < kept.size(); i += 2) ph::release(kept[i]);  // its own now
  }).join();
  EXPECT_EQ(first, second);
  expect_all_arenas_sound();
}

// An orphan's pages that releases by others emptied go back to the arena when pages are wanted.
TEST(ThreadHeaps, PagesOfAnOrphanEmptiedByOthersGoBackToTheArena) {
  ph::release(ph::allocate(1));  // this thread has its heap, which is no orphan's
  ph::flush_thread_heap();
  std::vector<void*> blocks;
  std::thread([&] {
    for (int i = 0; i < 3000; ++i) blocks.push_back(ph::allocate(500));  // 23 pages
  }).join();
  const ph::free_page_counts before = ph::count_free_pages();
  for (void* p : blocks) ph::release(p);
  ph::sweep_orphans();
  const ph::free_page_counts after = ph::count_free_pages();
  EXPECT_GE(after.resident + after.discarded, before.resident + before.discarded + 20);
  expect_all_arenas_sound();
}

// Threads that allocate and release each other's blocks while others start and end.
TEST(ThreadHeaps, ThreadsComingAndGoingPassBlocksAround) {
  constexpr int rounds = 20;
  std::vector<void*> passed;
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::thread> pool;
    std::vector<std::vector<void*>> made(4);
    for (int t = 0; t < 4; ++t)
      pool.emplace_back([&, t] {
        for (int i = 0; i < 300; ++i) {
          auto* p =
              static_cast<unsigned char*>(ph::allocate(static_cast<std::size_t>(8 + (i * 37 + t) % 5000)));
          p[0] = static_cast<unsigned char>(t);
          made[t].push_back(p);
        }
        // Half of the blocks the previous round passed on are released here.
        for (std::size_t i = static_cast<std::size_t>(t); i < passed.size(); i += 8) ph::release(passed[i]);
      });
    for (auto& th : pool) th.join();
    std::vector<void*> next;
    for (std::size_t i = 0; i < passed.size(); ++i)
      if (i % 8 >= 4) next.push_back(passed[i]);
    for (auto& m : made) next.insert(next.end(), m.begin(), m.end());
    passed.swap(next);
  }
  expect_all_arenas_sound();
  for (void* p : passed) ph::release(p);
  expect_all_arenas_sound();
}

// A region of its own, released, serves the next request of its size without a new mapping;
// calloc clears what it held.
TEST(DirectCache, AReleasedRegionIsReusedAndCallocClearsIt) {
  ph::direct_cache_clear();
  ph::release(ph::allocate(100000));  // the arena has a top: blocks from the threshold get regions
  const std::size_t n = std::size_t(3) << 20;
  auto* p = static_cast<unsigned char*>(ph::allocate(n));
  ASSERT_NE(nullptr, p);
  std::memset(p, 0x5A, n);
  ph::release(p);
  EXPECT_EQ(1u, ph::direct_cache_regions());
  auto* q = static_cast<unsigned char*>(ph::allocate_zeroed(n, 1));
  EXPECT_EQ(p, q);
  EXPECT_EQ(0u, ph::direct_cache_regions());
  for (std::size_t i = 0; i < n; i += 4096) ASSERT_EQ(0, q[i]) << i;
  ASSERT_EQ(0, q[n - 1]);
  // A larger request grows the kept region: its old part is cleared, its new part is fresh.
  std::memset(q, 0x5A, n);
  ph::release(q);
  auto* r = static_cast<unsigned char*>(ph::allocate_zeroed(2 * n, 1));
  ASSERT_NE(nullptr, r);
  for (std::size_t i = 0; i < 2 * n; i += 4096) ASSERT_EQ(0, r[i]) << i;
  ph::release(r);
  expect_all_arenas_sound();
}

// Released regions next to each other join, and serve a request as large as both together; the
// rest of a kept region that serves a smaller one stays kept.
TEST(DirectCache, NeighboursJoinAndServeALargerRequest) {
  ph::direct_cache_clear();
  const std::size_t mib = std::size_t(1) << 20;
  auto* memory = static_cast<char*>(ph::os::current.map_aligned(3 * mib, 4096));
  ASSERT_NE(nullptr, memory);
  std::memset(memory, 0x5A, 3 * mib);
  ph::direct_cache_mapped(3 * mib);
  ASSERT_TRUE(ph::direct_cache_put(memory + mib, mib));
  ASSERT_TRUE(ph::direct_cache_put(memory, mib));
  ASSERT_TRUE(ph::direct_cache_put(memory + 2 * mib, mib));
  EXPECT_EQ(1u, ph::direct_cache_regions());
  EXPECT_EQ(3 * mib, ph::direct_cache_bytes());
  EXPECT_EQ(memory, ph::direct_cache_take(2 * mib));
  EXPECT_EQ(memory, ph::last_reused.base);
  EXPECT_EQ(2 * mib, ph::last_reused.dirty);
  EXPECT_EQ(1u, ph::direct_cache_regions());  // the last MiB
  EXPECT_EQ(memory + 2 * mib, ph::direct_cache_take(mib));
  EXPECT_EQ(0u, ph::direct_cache_regions());
  EXPECT_TRUE(ph::os::current.release(memory, 3 * mib));
}

// Whether the mapping that holds p asks for huge pages (its VmFlags in /proc/self/smaps hold "hg").
bool asks_for_huge_pages(const void* p) {
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false, found = false;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = lo <= at && at < hi;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      found = std::strstr(line, " hg") != nullptr;
      break;
    }
  }
  std::fclose(f);
  return found;
}

// A region of its own of megabytes asks the system for huge pages; a smaller one does not.
TEST(DirectCache, RegionsOfMegabytesAskForHugePages) {
  ZORVIC_SKIP_EMULATOR_ARTEFACT("madvise", "the emulator keeps the advice to itself");
  ph::direct_cache_clear();
  ph::release(ph::allocate(100000));  // the arena has a top: blocks from the threshold get regions
  void* large = ph::allocate(ph::large_pages_from);
  void* small = ph::allocate(ph::large_pages_from / 4);
  ASSERT_NE(nullptr, large);
  ASSERT_NE(nullptr, small);
  EXPECT_TRUE(asks_for_huge_pages(large));
  EXPECT_FALSE(asks_for_huge_pages(small));
  ph::release(large);
  ph::release(small);
  ph::direct_cache_clear();
}

TEST(DirectCache, KeepsAtMostItsBoundAndTheSlots) {
  ph::direct_cache_clear();
  ph::release(ph::allocate(100000));
  std::vector<void*> blocks;
  for (unsigned i = 0; i < ph::direct_cache_slots + 4; ++i)
    blocks.push_back(ph::allocate(std::size_t(512) << 10));
  for (void* p : blocks) ph::release(p);
  // (Regions next to each other join: fewer of them may be kept, none beyond the slots.)
  EXPECT_LE(ph::direct_cache_regions(), ph::direct_cache_slots);
  EXPECT_NE(0u, ph::direct_cache_regions());
  EXPECT_LE(ph::direct_cache_bytes(), ph::direct_cache_floor);
  void* huge = ph::allocate(ph::direct_cache_ceiling + (std::size_t(1) << 20));
  if (huge != nullptr) {
    ph::release(huge);
    EXPECT_LE(ph::direct_cache_bytes(), ph::direct_cache_ceiling);  // too large to keep
  }
  ph::direct_cache_clear();
  EXPECT_EQ(0u, ph::direct_cache_bytes());
  expect_all_arenas_sound();
}

}  // namespace
