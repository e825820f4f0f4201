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
#include "direct_cache.hpp"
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
    std::memset(p, 0xAB, ph::usable_size(p));
    blocks.push_back(p);
  }
  for (void* p : blocks) ph::release(p);
  ph::flush_thread_heap();
  expect_all_arenas_sound();
}

TEST(ProcessHeap, NullIsReleasedAndHasNoUsableSize) {
  void* volatile null = nullptr;  // (a constant would have the compiler look into pages at address 0)
  ph::release(null);
  EXPECT_EQ(0u, ph::usable_size(nullptr));
}

TEST(ProcessHeap, ReleasedSmallBlockIsHandedOutAgainFirst) {
  void* p = ph::allocate(40);
  ASSERT_NE(nullptr, p);
  ph::release(p);
  EXPECT_EQ(p, ph::allocate(33));  // the same class, last in first out
  ph::release(p);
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
  // A block of an arena whose neighbour is released grows over it where it is.
  void* p = nullptr;
  void* next = nullptr;
  for (int attempt = 0; attempt < 4 && next == nullptr; ++attempt) {
    p = ph::allocate(40000);
    next = ph::allocate(40000);
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, next);
    if (d::chunk_plus(d::chunk_of(p), d::chunk_size(d::chunk_of(p))) != d::chunk_of(next)) {
      ph::release(next);  // across a region's end: try again higher up
      next = nullptr;
    }
  }
  ASSERT_NE(nullptr, next);
  std::memset(p, 7, 40000);
  ph::release(next);
  void* q = ph::reallocate(p, 78000);
  EXPECT_EQ(p, q);
  auto* b = static_cast<unsigned char*>(q);
  EXPECT_EQ(7, b[0]);
  EXPECT_EQ(7, b[39999]);
  // Shrinking stays in place too.
  EXPECT_EQ(q, ph::reallocate(q, 1000));
  ph::release(q);
  expect_all_arenas_sound();
}

// A small block stays while its class fits the new size (and wastes no more than half of it).
TEST(ProcessHeap, ReallocOfASmallBlockStaysInItsClassOrMoves) {
  auto* p = static_cast<unsigned char*>(ph::allocate(100));  // class 112
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(p, ph::reallocate(p, 112));
  EXPECT_EQ(p, ph::reallocate(p, 57));
  auto* q = static_cast<unsigned char*>(ph::reallocate(p, 40));
  EXPECT_NE(p, q);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(i, q[i]);
  auto* r = static_cast<unsigned char*>(ph::reallocate(q, 50000));  // to an arena
  for (int i = 0; i < 40; ++i) ASSERT_EQ(i, r[i]);
  ph::release(r);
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
  ph::initialise();
  ph::flush_thread_heap();
  ph::direct_cache_clear();  // (a kept region would serve the request)
  auto saved = ph::system.map_region;
  ph::system.map_region = [](std::size_t, d::os::placement) noexcept -> void* { return nullptr; };
  errno = 0;
  void* p = ph::allocate(std::size_t(64) << 20);
  ph::system.map_region = saved;
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(ENOMEM, errno);
  expect_all_arenas_sound();
}

TEST(ProcessHeap, ThreadsRunningTogetherGetArenasOfTheirOwn) {
  constexpr unsigned count = 4;
  ph::initialise();
  if (ph::arena_count.load() < count + 1) GTEST_SKIP() << "fewer processors than threads here";
  std::vector<unsigned> seen(count);
  std::atomic<unsigned> bound{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i)
    threads.emplace_back([&seen, &bound, i] {
      ph::release(ph::allocate(100000));
      seen[i] = ph::current_arena();
      bound.fetch_add(1);
      while (bound.load() < count) std::this_thread::yield();  // none ends before all are bound
    });
  for (auto& t : threads) t.join();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.end(), std::unique(seen.begin(), seen.end()));
}

TEST(ProcessHeap, ThreadsOneAfterAnotherShareAnArena) {
  // A thread that ended leaves its arena (and its memory) to the next one.
  unsigned first = 0, second = 0;
  std::thread([&] { ph::release(ph::allocate(100000)), first = ph::current_arena(); }).join();
  std::thread([&] { ph::release(ph::allocate(100000)), second = ph::current_arena(); }).join();
  EXPECT_EQ(first, second);
}

TEST(ProcessHeap, CrossThreadReleaseGoesToTheOwningArena) {
  std::vector<void*> blocks;
  unsigned owner = 0;
  std::thread producer([&] {
    for (int i = 0; i < 300; ++i) blocks.push_back(ph::allocate(static_cast<std::size_t>(40000 + i * 16)));
    owner = ph::current_arena();
  });
  producer.join();
  const std::size_t before = ph::arena_in_use(owner);
  for (void* p : blocks) ph::release(p);
  ph::flush_thread_heap();
  if (owner != ph::current_arena()) {
    EXPECT_LT(ph::arena_in_use(owner), before);
  }
  expect_all_arenas_sound();
}

#if ZORVIC_MALLOC_REPLACES
// The process runs on the library: the C functions are these.
TEST(EntryPoints, TheProcessMallocIsTheLibrarys) {
  void* p = std::malloc(100);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(ph::page_map::small_segment, ph::page_map::entry(p));
  std::free(p);
  auto* q = new int[10];
  EXPECT_EQ(ph::page_map::small_segment, ph::page_map::entry(q));
  delete[] q;
  void* r = std::malloc(100000);
  EXPECT_NE(0u, ph::page_map::owner(d::chunk_of(r)));
  EXPECT_NE(ph::page_map::small_segment, ph::page_map::owner(d::chunk_of(r)));
  std::free(r);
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
