// Pointers that are no live block end the process with one line on stderr.
#include <gtest/gtest.h>
#include <pthread.h>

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

// Segments are carved from a stretch of address space reserved for them; what lies there beyond
// the carved ones (reserved, inaccessible) is no block either.
TEST(ProcessHeapDeathTest, PointerIntoTheSegmentsSpanBeyondTheCarvedOnesAborts) {
  if (ph::segment_span_bytes == 0) GTEST_SKIP() << "no span on 32-bit systems";
  void* p = ph::allocate(48);
  if (ph::segment_span.bytes.load() == 0) GTEST_SKIP() << "the system refused the reservation";
  EXPECT_TRUE(ph::in_segment_span(p));
  const std::uintptr_t end = ph::segment_span.base.load() + ph::segment_span.bytes.load();
  ASSERT_LT(ph::segment_span.bytes.load(), ph::segment_span_bytes);
  auto* beyond = reinterpret_cast<void*>(end + ph::small_page_bytes + 64);
  EXPECT_FALSE(ph::in_segment_span(beyond));
  EXPECT_DEATH(ph::release(beyond), "free\\(\\): invalid pointer");
  EXPECT_DEATH(ph::reallocate(beyond, 8), "realloc\\(\\): invalid pointer");
  ph::release(p);
}

TEST(ProcessHeapDeathTest, DoubleFreeAborts) {
  // Released twice in a row: found at the second release (the block on top of its bin).
  EXPECT_DEATH(
      {
        void* p = ph::allocate(32);
        ph::release(p);
        ph::release(p);
      },
      "^zorvic_malloc: free\\(\\): double free 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  // Another heap's block released twice in a row: found at the second release too (the slot on
  // top of the bin holds it, marked).
  EXPECT_DEATH(
      {
        void* p = ph::allocate(32);
        std::thread([p] {
          ph::release(p);
          ph::release(p);
        }).join();
      },
      "^zorvic_malloc: free\\(\\): double free 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  // Twice in the bin (with another block between): found when it would be handed out the second
  // time.
  const auto twice_in_the_bin = [] {
    void* p = ph::allocate(32);
    void* q = ph::allocate(32);
    ph::release(p);
    ph::release(q);
    ph::release(p);
  };
  EXPECT_DEATH(
      {
        twice_in_the_bin();
        (void)ph::allocate(32);
        (void)ph::allocate(32);
        (void)ph::allocate(32);
      },
      "^zorvic_malloc: malloc\\(\\): double free 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  // Twice in the bin: found when the bin goes to the pages, before the page counts it back twice.
  EXPECT_DEATH(
      {
        twice_in_the_bin();
        ph::flush_thread_heap();
      },
      "^zorvic_malloc: free\\(\\): double free 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  // Released by its owner, then by another thread, whose end sends it back in a packet: found
  // when the owner takes the packet apart (here, as the heap is flushed) and the block is still
  // in its bin.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(32);
        ph::release(p);
        std::thread([p] { ph::release(p); }).join();
        ph::flush_thread_heap();
      },
      "^zorvic_malloc: free\\(\\): double free 0x[0-9a-f]+\n" ZORVIC_EMULATOR_SIGNAL_NOTE "$");
  // Released twice by another thread, with a release between: found when the owner takes the
  // packet apart.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(200);
        void* q = ph::allocate(200);
        std::thread([p, q] {
          ph::release(p);
          ph::release(q);
          ph::release(p);
        }).join();
        ph::flush_thread_heap();
      },
      "free\\(\\): double free");
  // Released twice by a thread after its end (it has no bins: the blocks go to their pages one by
  // one): found at the second release.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(200);
        static void* block;
        block = p;
        static pthread_key_t key;
        pthread_key_create(&key, [](void*) {
          ph::release(block);
          ph::release(block);
        });
        std::thread([] {
          ph::release(ph::allocate(16));  // its heap, and so the heap's end, comes first
          pthread_setspecific(key, &key);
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
  // (Released by another thread, a block is untouched until its owner takes the packet apart;
  // another block keeps the page in use when the heap is flushed.)
  EXPECT_DEATH(
      {
        void* p = ph::allocate(100);
        void* keeps_the_page = ph::allocate(100);
        std::thread([p] { ph::release(p); }).join();
        ph::flush_thread_heap();
        ph::usable_size(p);
        ph::release(keeps_the_page);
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
