// Pointers that are no live block end the process with one line on stderr.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "emulator.hpp"
#include "process_heap.hpp"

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
  ph::release(p);
}

TEST(ProcessHeapDeathTest, DoubleFreeAborts) {
  // Cached on the first release: found in the cache on the second.
  EXPECT_DEATH(
      {
        void* p = ph::allocate(32);
        ph::release(p);
        ph::release(p);
      },
      "free\\(\\): double free");
  // Given back to the arena on the first release: a free chunk on the second.
  EXPECT_DEATH(
      {
        void* before = ph::allocate(5000);
        void* p = ph::allocate(5000);
        void* after = ph::allocate(5000);
        ph::release(p);
        ph::release(p);
        ph::release(before);
        ph::release(after);
      },
      "free\\(\\): double free or freed pointer");
  // A block of its own region, gone with it.
  EXPECT_DEATH(
      {
        ph::release(ph::allocate(100));  // the arena has a top: the next block gets its own region
        void* p = ph::allocate(std::size_t(4) << 20);
        ph::release(p);
        ph::release(p);
      },
      "free\\(\\): invalid pointer");
}

TEST(ProcessHeapDeathTest, UsableSizeOfAForeignPointerAborts) {
  alignas(64) static char not_heap[64];
  EXPECT_DEATH(ph::usable_size(not_heap + 32), "malloc_usable_size\\(\\): invalid pointer");
}

}  // namespace
