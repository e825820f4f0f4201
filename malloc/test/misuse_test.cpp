// Pointers that are no live block end the process with one line on stderr.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "emulator.hpp"
#include "process_heap.hpp"
#include "small_pages.hpp"

namespace ph = zorvic::process_heap;

namespace {

TEST(ProcessHeapDeathTest, ReleaseOfAForeignPointerAborts) {
  alignas(64) static char not_heap[256];
  EXPECT_DEATH(ph::release(not_heap + 64),
               "^zorvic_malloc: free\\(\\): invalid pointer 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  int on_stack[16] = {};
  EXPECT_DEATH(ph::release(on_stack + 4), "free\\(\\): invalid pointer");
}

TEST(ProcessHeapDeathTest, MisalignedPointerAborts) {
  char* p = static_cast<char*>(ph::allocate(64));
  EXPECT_DEATH(ph::release(p + 1), "free\\(\\): invalid pointer");
  EXPECT_DEATH(ph::reallocate(p + 4, 10), "realloc\\(\\): invalid pointer");
  char* q = static_cast<char*>(ph::allocate(50000));  // an arena's
  EXPECT_DEATH(ph::release(q + 8), "free\\(\\): invalid pointer");
  ph::release(q);
  ph::release(p);
}

// Pointers into a page of small blocks that are no block's start, or no block handed out.
TEST(ProcessHeapDeathTest, PointerInsideAPageThatIsNoBlockAborts) {
  char* p = static_cast<char*>(ph::allocate(48));
  ASSERT_EQ(48u, ph::usable_size(p));
  EXPECT_DEATH(ph::release(p + 16), "free\\(\\): invalid pointer");  // aligned, inside the block
  char* page = ph::page_start(ph::page_of(p));
  EXPECT_DEATH(ph::release(page + ph::small_page_bytes - 48), "free\\(\\): invalid pointer");  // not carved
  char* header = reinterpret_cast<char*>(ph::segment_of(p)) + 256;  // the segment's descriptors
  EXPECT_DEATH(ph::release(header), "free\\(\\): invalid pointer");
  ph::release(p);
}

TEST(ProcessHeapDeathTest, DoubleFreeAborts) {
  // Released twice by its owner: found when the block would be handed out the second time.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(32);
        ph::release(p);
        ph::release(p);
        (void)ph::allocate(32);
        (void)ph::allocate(32);
      },
      "^zorvic_malloc: malloc\\(\\): double free 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  // Released by its owner, then by another thread: found at the second release.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(32);
        ph::release(p);
        std::thread([p] { ph::release(p); }).join();
      },
      "free\\(\\): double free");
  // Released twice by another thread: found at the second release.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(200);
        std::thread([p] {
          ph::release(p);
          ph::release(p);
        }).join();
      },
      "free\\(\\): double free");
  // Given back to its arena on the first release: a free chunk on the second.
  EXPECT_DEATH(
      {
        void* before = ph::allocate(50000);
        void* p = ph::allocate(50000);
        void* after = ph::allocate(50000);
        ph::release(p);
        ph::release(p);
        ph::release(before);
        ph::release(after);
      },
      "free\\(\\): double free or freed pointer");
  // A block of its own region, gone with it (to the cache of regions, which the page map does not
  // know).
  EXPECT_DEATH(
      {
        ph::release(ph::allocate(100000));  // the arena has a top: the next block gets its own region
        void* p = ph::allocate(std::size_t(4) << 20);
        ph::release(p);
        ph::release(p);
      },
      "free\\(\\): invalid pointer");
}

TEST(ProcessHeapDeathTest, UsableSizeOrReallocOfAFreedOrForeignPointerAborts) {
  alignas(64) static char not_heap[64];
  EXPECT_DEATH(ph::usable_size(not_heap + 32), "malloc_usable_size\\(\\): invalid pointer");
  EXPECT_DEATH(
      {
        void* p = ph::allocate(100);
        std::thread([p] { ph::release(p); }).join();
        ph::usable_size(p);
      },
      "malloc_usable_size\\(\\): freed pointer");
  EXPECT_DEATH(
      {
        void* p = ph::allocate(100);
        ph::release(p);
        ph::reallocate(p, 300);
      },
      "realloc\\(\\): freed pointer");
}

}  // namespace
