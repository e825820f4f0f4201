// The process's heap through its internal interface: allocation, release, the thread cache,
// calloc on fresh memory, realloc in place, aligned allocation, the failures that give ENOMEM.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "arena_checks.hpp"
#include "arenas.hpp"
#include "process_heap.hpp"
#include "replaces.hpp"

namespace ph = zorvic::process_heap;
namespace d = zorvic::container::detail;

namespace {

// The tests here drive the heap through its internal functions and judge it by the pointers
// returned, by errno and by the counters it exposes, such as cached blocks and bytes in use per
// arena. The thread cache outlives a single test, so tests that count its contents flush it first,
// and several flush it again before checking that every arena is sound. Binding to an arena is
// tested with short-lived threads, each of which allocates once before asking for its arena. The
// last group goes through the C functions and operator new and is built only where the library
// replaces them.
bool aligned(const void* p, std::size_t a) { return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0; }

// Resident pages of the process, from /proc.
std::size_t resident_bytes() {
  // The first two fields of statm are the total and the resident size, both counted in pages,
  // hence the multiplication by the page size. If the file cannot be read, both stay 0 and so does
  // the result.
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ProcessHeap, SizesAcrossEveryPathAreUsableAndAligned) {
  const std::size_t sizes[] = {0,   1,   8,    13,   24,    100,    244,     245,
                               488, 489, 1000, 4096, 65536, 262144, 1 << 20, 5 << 20};
  std::vector<void*> blocks;
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    void* p = ph::allocate(n);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(aligned(p, d::chunk_align));
    EXPECT_GE(ph::usable_size(p), n);
    // Writes the whole usable size, not just n, so that a size reported too large spills into a
    // neighbour and can show in the arena check at the end.
    std::memset(p, 0xAB, ph::usable_size(p));
    // Blocks stay live until the loop is over, so no size is served from memory that an earlier
    // one gave back.
    blocks.push_back(p);
  }
  for (void* p : blocks) ph::release(p);
  ph::flush_thread_cache();
  expect_all_arenas_sound();
}

TEST(ProcessHeap, NullIsReleasedAndHasNoUsableSize) {
  ph::release(nullptr);
  EXPECT_EQ(0u, ph::usable_size(nullptr));
}

TEST(ProcessHeap, ReleasedSmallBlockIsCachedAndReused) {
  ph::flush_thread_cache();
  void* p = ph::allocate(40);
  ASSERT_NE(nullptr, p);
  // Taken after the allocation, because a refill may have left further blocks in the cache; the
  // release is then measured as a difference of one.
  const unsigned cached = ph::cached_blocks();
  const std::size_t usable = ph::usable_size(p);  // a refill may have given a larger chunk
  ph::release(p);
  EXPECT_EQ(cached + 1, ph::cached_blocks());
  // Asks for the usable size rather than 40: if the block is a larger chunk, it lies in the bin of
  // that larger size, and a request for 40 might look elsewhere.
  void* q = ph::allocate(usable);
  EXPECT_EQ(p, q);  // last in, first out
  ph::release(q);
  ph::flush_thread_cache();
  EXPECT_EQ(0u, ph::cached_blocks());
}

TEST(ProcessHeap, CacheIsBoundedInCount) {
  ph::flush_thread_cache();
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(ph::allocate(24));
  for (void* p : blocks) ph::release(p);
  // Only an upper bound is checked, since blocks that came as larger chunks are counted in another
  // bin.
  EXPECT_LE(ph::cache.counts[d::small_index(d::request_to_chunk(24))], ph::cache_bin_limit);
  ph::flush_thread_cache();
  expect_all_arenas_sound();
}

TEST(ProcessHeap, AFullBinGivesBackHalfItsBlocksAtOnce) {
  ph::flush_thread_cache();
  const unsigned idx = ph::cache_index(d::request_to_chunk(24));
  std::vector<void*> blocks, others;  // (an arena may hand out the next size up)
  // Runs until there is one block more than the bin can hold. Blocks of another bin are set aside
  // but kept live, so that they are not handed out again.
  while (blocks.size() <= ph::cache_bin_limit) {
    void* p = ph::allocate(24);
    (ph::cache_index(d::chunk_size(d::chunk_of(p))) == idx ? blocks : others).push_back(p);
  }
  ph::flush_thread_cache();  // whatever the refills cached
  for (unsigned i = 0; i < ph::cache_bin_limit; ++i) ph::release(blocks[i]);
  ASSERT_EQ(ph::cache_bin_limit, ph::cache.counts[idx]);
  ph::release(blocks.back());  // no room: it leaves with half the bin
  // The last release takes the bin from its limit to half of it: a limit of 10, say, would leave
  // 5, with the incoming block not among them.
  EXPECT_EQ(ph::cache_bin_limit / 2, ph::cache.counts[idx]);
  for (void* p : others) ph::release(p);
  ph::flush_thread_cache();
  expect_all_arenas_sound();
}

TEST(ProcessHeap, CacheIsBoundedInBytes) {
  ph::flush_thread_cache();
  std::vector<void*> blocks;
  // Forty blocks of every small size spread the load over many bins, so that it is the total in
  // bytes that is put to the test and not the count of one bin.
  for (std::size_t n = 16; n <= d::max_small_request; n += d::chunk_align)
    for (int i = 0; i < 40; ++i) blocks.push_back(ph::allocate(n));
  for (void* p : blocks) ph::release(p);
  EXPECT_LE(ph::cache.bytes, ph::cache_byte_limit);
  ph::flush_thread_cache();
  expect_all_arenas_sound();
}

TEST(ProcessHeap, CallocGivesZerosWhetherFreshOrReused) {
  const std::size_t sizes[] = {1, 100, 300, 5000, 70000, 300000, 3 << 20};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    // Dirty a block of the same size first, so that a reused one would show it.
    void* dirty = ph::allocate(n);
    ASSERT_NE(nullptr, dirty);
    std::memset(dirty, 0x5A, n);
    ph::release(dirty);
    auto* p = static_cast<unsigned char*>(ph::allocate_zeroed(n, 1));
    ASSERT_NE(nullptr, p);
    // A plain loop reports only the first wrong byte and avoids millions of assertions for the 3
    // MiB size.
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != 0) FAIL() << "byte " << i << " is " << int(p[i]);
    ph::release(p);
  }
  expect_all_arenas_sound();
}

TEST(ProcessHeap, CallocOfFreshPagesDoesNotTouchThem) {
  const std::size_t n = std::size_t(256) << 20;
  const std::size_t before = resident_bytes();
  void* p = ph::allocate_zeroed(n, 1);
  ASSERT_NE(nullptr, p);
  // n is 256 MiB, so the resident size may grow by less than 64 MiB. Clearing the block by hand
  // would bring in all 256 MiB, while the margin absorbs unrelated growth.
  EXPECT_LT(resident_bytes(), before + n / 4);  // not cleared by hand
  ph::release(p);
}

TEST(ProcessHeap, CallocOverflowGivesEnomem) {
  errno = 0;
  // With 64-bit sizes the first factor is 2^63 + 1, and twice that wraps to 2. Without an overflow
  // check this would succeed as a two-byte block.
  EXPECT_EQ(nullptr, ph::allocate_zeroed(~std::size_t(0) / 2 + 2, 2));
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  // Here the product is exactly 2^64 (2^32 with 32-bit sizes), which wraps to 0, a size that
  // allocate would serve.
  EXPECT_EQ(nullptr, ph::allocate_zeroed(std::size_t(1) << (sizeof(void*) * 4), std::size_t(1)
                                                                                    << (sizeof(void*) * 4)));
  EXPECT_EQ(ENOMEM, errno);
}

TEST(ProcessHeap, HugeRequestsGiveEnomem) {
  // (Half the address space can be had on i386 under a 64-bit kernel: not among these.)
  const std::size_t sizes[] = {~std::size_t(0), ~std::size_t(0) - 100, d::max_request, d::max_request - 1};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    errno = 0;
    EXPECT_EQ(nullptr, ph::allocate(n));
    EXPECT_EQ(ENOMEM, errno);
    // Cleared again, so that the aligned call has to set errno itself and cannot pass on the value
    // left by the call before.
    errno = 0;
    EXPECT_EQ(nullptr, ph::allocate_aligned(64, n));
    EXPECT_EQ(ENOMEM, errno);
  }
}

TEST(ProcessHeap, ReallocGrowsInPlaceIntoFreeMemory) {
  // A block whose neighbour is released grows over it where it is.
  void* p = nullptr;
  void* next = nullptr;
  for (int attempt = 0; attempt < 4 && next == nullptr; ++attempt) {
    p = ph::allocate(20000);
    next = ph::allocate(20000);
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, next);
    // The chunk that begins where p's chunk ends must be that of next, otherwise releasing next
    // would not free the memory right behind p.
    if (d::chunk_plus(d::chunk_of(p), d::chunk_size(d::chunk_of(p))) != d::chunk_of(next)) {
      ph::release(next);  // across a region's end: try again higher up
      next = nullptr;
    }
  }
  ASSERT_NE(nullptr, next);
  std::memset(p, 7, 20000);
  ph::release(next);
  // 38000 is less than the two requests of 20000 together, so p and its freed neighbour suffice
  // and no move is needed.
  void* q = ph::reallocate(p, 38000);
  EXPECT_EQ(p, q);
  auto* b = static_cast<unsigned char*>(q);
  EXPECT_EQ(7, b[0]);
  EXPECT_EQ(7, b[19999]);
  // Shrinking stays in place too.
  EXPECT_EQ(q, ph::reallocate(q, 1000));
  ph::release(q);
  expect_all_arenas_sound();
}

TEST(ProcessHeap, ReallocMovesWhenBlockedAndKeepsContents) {
  auto* p = static_cast<unsigned char*>(ph::allocate(64));
  ASSERT_NE(nullptr, p);
  void* fence = ph::allocate(64);  // in use right after p: no room to grow
  // Each byte holds its own index, so a copy that is cut short or shifted is noticed, which a
  // constant fill would not show.
  for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);
  auto* q = static_cast<unsigned char*>(ph::reallocate(p, 4000));
  ASSERT_NE(nullptr, q);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(i, q[i]);
  ph::release(q);
  ph::release(fence);
  expect_all_arenas_sound();
}

TEST(ProcessHeap, ReallocEdgeCases) {
  void* p = ph::reallocate(nullptr, 10);  // allocates
  ASSERT_NE(nullptr, p);
  // Size 0 gives back the block and returns null, so p must not be released again afterwards.
  EXPECT_EQ(nullptr, ph::reallocate(p, 0));  // releases
  p = ph::allocate(10);
  errno = 0;
  // Null here means failure, not release: p still belongs to the caller, which is why it is
  // queried and released below.
  EXPECT_EQ(nullptr, ph::reallocate(p, ~std::size_t(0)));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_GE(ph::usable_size(p), 10u);  // untouched
  ph::release(p);
}

TEST(ProcessHeap, AlignedAllocationsHonourTheAlignment) {
  const std::size_t alignments[] = {1, 8, 16, 32, 64, 4096, 65536, 1 << 20};
  const std::size_t sizes[] = {1, 100, 5000, 300000};
  for (std::size_t a : alignments)
    for (std::size_t n : sizes) {
      SCOPED_TRACE(testing::Message() << a << " " << n);
      void* p = ph::allocate_aligned(a, n);
      ASSERT_NE(nullptr, p);
      EXPECT_TRUE(aligned(p, a));
      EXPECT_GE(ph::usable_size(p), n);
      std::memset(p, 1, n);
      ph::release(p);
    }
  expect_all_arenas_sound();
}

TEST(ProcessHeap, RefusedSystemMemoryGivesEnomem) {
  // Set up before the hook is swapped, so that the refusal meets the request below and not the
  // heap's own start.
  ph::initialise();
  ph::flush_thread_cache();
  auto saved = ph::system.map_region;
  ph::system.map_region = [](std::size_t, d::os::placement) noexcept -> void* { return nullptr; };
  errno = 0;
  void* p = ph::allocate(std::size_t(64) << 20);
  // Put back before any assertion runs: the table is shared by the whole process, and GoogleTest
  // may itself allocate.
  ph::system.map_region = saved;
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(ENOMEM, errno);
  expect_all_arenas_sound();
}

TEST(ProcessHeap, ThreadsRunningTogetherGetArenasOfTheirOwn) {
  constexpr unsigned count = 4;
  ph::initialise();
  // Four workers and the main thread need five arenas if none is to be shared.
  if (ph::arena_count.load() < count + 1) GTEST_SKIP() << "fewer processors than threads here";
  std::vector<unsigned> seen(count);
  std::atomic<unsigned> bound{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i)
    threads.emplace_back([&seen, &bound, i] {
      ph::release(ph::allocate(8));
      seen[i] = ph::current_arena();
      bound.fetch_add(1);
      while (bound.load() < count) std::this_thread::yield();  // none ends before all are bound
    });
  for (auto& t : threads) t.join();
  std::sort(seen.begin(), seen.end());
  // unique drops only adjacent duplicates, hence the sort. It returns the end only if there were
  // none: {2, 3, 3, 5} would shrink to three elements.
  EXPECT_EQ(seen.end(), std::unique(seen.begin(), seen.end()));
}

TEST(ProcessHeap, ThreadsOneAfterAnotherShareAnArena) {
  // A thread that ended leaves its arena (and its memory) to the next one.
  unsigned first = 0, second = 0;
  // Joined before the second thread starts, so the two never overlap. The allocation comes first
  // in the comma expression, as it binds the thread to an arena.
  std::thread([&] { ph::release(ph::allocate(8)), first = ph::current_arena(); }).join();
  std::thread([&] { ph::release(ph::allocate(8)), second = ph::current_arena(); }).join();
  EXPECT_EQ(first, second);
}

TEST(ProcessHeap, CrossThreadReleaseGoesToTheOwner) {
  std::vector<void*> blocks;
  unsigned owner = 0;
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) blocks.push_back(ph::allocate(static_cast<std::size_t>(16 + i % 400)));
    owner = ph::current_arena();
  });
  producer.join();
  // Read after the join, when the producer is gone and its 1000 blocks are still live, so that
  // only the releases below can lower the figure.
  const std::size_t before = ph::arena_in_use(owner);
  for (void* p : blocks) ph::release(p);
  ph::flush_thread_cache();
  if (owner != ph::current_arena()) {
    EXPECT_LT(ph::arena_in_use(owner), before);
  }
  expect_all_arenas_sound();
}

TEST(ProcessHeap, ABlockOfAnotherArenaIsCachedByItsReleaserUntilFlushed) {
  ph::release(ph::allocate(1));  // this thread is bound first: the producer gets another arena
  void* block = nullptr;
  unsigned owner = 0;
  std::thread producer([&] {
    block = ph::allocate(100);
    owner = ph::current_arena();
  });
  producer.join();
  if (owner == ph::current_arena()) GTEST_SKIP() << "the producer had this thread's arena";
  ph::flush_thread_cache();
  const std::size_t in_use = ph::arena_in_use(owner);
  // Has to be read while the block is live; it is needed after the release, to ask for the same
  // bin again.
  const std::size_t usable = ph::usable_size(block);
  ph::release(block);
  EXPECT_EQ(1u, ph::cached_blocks());
  EXPECT_EQ(in_use, ph::arena_in_use(owner));  // still in use as far as its arena knows
  void* again = ph::allocate(usable);
  EXPECT_EQ(block, again);
  ph::release(again);
  ph::flush_thread_cache();  // to the owner's queue, given back when the owner is next locked
  EXPECT_LT(ph::arena_in_use(owner), in_use);
  expect_all_arenas_sound();
}

TEST(ProcessHeap, ThreadExitFlushesAFullCache) {
  unsigned arena = 0;
  std::size_t in_use_before = 0;
  unsigned cached = 0;
  std::size_t cached_bytes = 0;
  std::thread t([&] {
    ph::release(ph::allocate(1));  // bound
    ph::flush_thread_cache();
    arena = ph::current_arena();
    // The baseline is taken with the thread bound and its cache empty, so that what remains in use
    // later can be set against it.
    in_use_before = ph::arena_in_use(arena);
    std::vector<void*> blocks;
    for (std::size_t n = 8; n <= 480; n += 8)
      for (unsigned i = 0; i < ph::cache_bin_limit; ++i) blocks.push_back(ph::allocate(n));
    for (void* p : blocks) ph::release(p);
    // Read inside the thread, since its cache is emptied when it ends.
    cached = ph::cached_blocks();
    cached_bytes = ph::cache.bytes;
  });
  t.join();
  // Makes sure that more than one bin's worth was cached, otherwise the next check would prove
  // little.
  EXPECT_GT(cached, ph::cache_bin_limit);
  // What the arena itself keeps in use for a new segment is far below what the cache held.
  EXPECT_LT(ph::arena_in_use(arena), in_use_before + cached_bytes / 4);
  expect_all_arenas_sound();
}

#if ZORVIC_MALLOC_REPLACES
// The process runs on the library: the C functions are these.
TEST(EntryPoints, TheProcessMallocIsTheArenas) {
  void* p = std::malloc(100);
  ASSERT_NE(nullptr, p);
  EXPECT_NE(0u, zorvic::process_heap::page_map::owner(d::chunk_of(p)));
  std::free(p);
  auto* q = new int[10];
  EXPECT_NE(0u, zorvic::process_heap::page_map::owner(d::chunk_of(q)));
  delete[] q;
}

TEST(EntryPoints, AlignmentFunctionsAndTheirErrors) {
  void* p = nullptr;
  // 3 is no power of two; half a pointer's size is one, but not a multiple of the pointer size,
  // which posix_memalign also demands. The error is the return value, not errno.
  EXPECT_EQ(EINVAL, posix_memalign(&p, 3, 10));
  EXPECT_EQ(EINVAL, posix_memalign(&p, sizeof(void*) / 2, 10));
  ASSERT_EQ(0, posix_memalign(&p, 256, 10));
  EXPECT_TRUE(aligned(p, 256));
  std::free(p);
  EXPECT_EQ(ENOMEM, posix_memalign(&p, 64, ~std::size_t(0)));
  volatile std::size_t not_a_power_of_two = 24;  // (a literal would be refused at compile time)
  errno = 0;
  EXPECT_EQ(nullptr, aligned_alloc(not_a_power_of_two, 48));
  EXPECT_EQ(EINVAL, errno);
  p = aligned_alloc(128, 300);
  EXPECT_TRUE(aligned(p, 128));
  std::free(p);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  p = valloc(10);
  EXPECT_TRUE(aligned(p, page));
  std::free(p);
  p = pvalloc(1);
  EXPECT_TRUE(aligned(p, page));
  // pvalloc rounds the size up to whole pages, so a request for one byte yields at least a page.
  EXPECT_GE(malloc_usable_size(p), page);
  std::free(p);
  p = memalign(not_a_power_of_two * 2, 10);  // raised to 64
  EXPECT_TRUE(aligned(p, 64));
  std::free(p);
  errno = 0;
  EXPECT_EQ(nullptr, std::malloc(SIZE_MAX));
  EXPECT_EQ(ENOMEM, errno);
}

TEST(EntryPoints, OperatorNewThrowsAndNothrowGivesNull) {
  // Volatile hides the value from the compiler, which could otherwise warn about the size or drop
  // the allocation.
  volatile std::size_t huge = ~std::size_t(0) - 64;
  EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
  EXPECT_EQ(nullptr, ::operator new(huge, std::nothrow));
  void* p = ::operator new(100, std::align_val_t(512));
  EXPECT_TRUE(aligned(p, 512));
  ::operator delete(p, std::align_val_t(512));
}
#endif

}  // namespace
