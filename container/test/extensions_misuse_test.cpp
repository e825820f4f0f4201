// Blocks that are not live blocks of the heap, given to the extended entry points, end the
// process; so does a backward target that is no whole number of power-of-two objects.
#include <csignal>

#include "detail/extensions.hpp"
#include "heap_test_support.hpp"
#include "zorvic/container/allocator.hpp"

namespace zorvic_test {
namespace {

namespace zc = zorvic::container;

const auto aborted = aborted_status();

alignas(64) char foreign_block[256];  // in the program image, outside every region of the heap

struct use_row {
  const char* what;
  void (*use)(void* block);
};

const use_row uses[] = {
    {"grow", [](void* p) { zc::dlmalloc_grow(p, 10, 5000, nullptr); }},
    {"shrink", [](void* p) { zc::dlmalloc_shrink(p, 10, 5000, nullptr, 1); }},
    {"shrink probe",
     [](void* p) { zc::dlmalloc_allocation_command(zc::shrink_probe, 1, 5000, 10, nullptr, p); }},
    {"expansion forwards",
     [](void* p) { zc::dlmalloc_allocation_command(zc::grow_forward, 1, 5000, 5000, nullptr, p); }},
    {"expansion backwards",
     [](void* p) { zc::dlmalloc_allocation_command(zc::grow_backward, 8, 5000, 5000, nullptr, p); }},
    {"batch release",
     [](void* p) {
       zorvic_cont_memchain_impl chain = {1, p, static_cast<void**>(p)};
       *static_cast<void**>(p) = nullptr;
       zc::dlmalloc_multidealloc(&chain);
     }},
};

TEST(extensions_death, foreign_and_released_blocks) {
  void* keep = zc::dlmalloc_malloc(10);  // the heap exists
  void* a = zc::dlmalloc_malloc(100);
  void* guard = zc::dlmalloc_malloc(0);
  zc::dlmalloc_free(a);
  for (const use_row& r : uses) {
    SCOPED_TRACE(r.what);
    EXPECT_EXIT(r.use(foreign_block + 64), aborted, "");
    EXPECT_EXIT(r.use(a), aborted, "");
  }
  zc::dlmalloc_free(guard);
  zc::dlmalloc_free(keep);
}

// A released block later in a chain: its neighbour in the chain would absorb it.
TEST(extensions_death, a_released_block_in_a_chain) {
  zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
  ASSERT_EQ(zc::dlmalloc_multialloc_nodes(4, 40, 0, &chain), 1);
  void* second = *static_cast<void**>(chain.root);
  EXPECT_EXIT(
      {
        zc::dlmalloc_free(second);
        zc::dlmalloc_multidealloc(&chain);
      },
      aborted, "");
  zc::dlmalloc_multidealloc(&chain);
}

TEST(extensions_death, a_backward_target_that_is_no_multiple_of_a_power_of_two) {
  private_heap h;
  h.malloc(0);
  void* f = h.malloc(200);
  void* p = h.malloc(100);
  h.malloc(0);
  h.free(f);  // p has a free predecessor to grow into
  size_type received = 0;
  for (size_type m : {size_type(1) << 3, size_type(1) << 2, size_type(64)}) {
    SCOPED_TRACE(m);
    const size_type t = usable_size(p) + m + 1;
    EXPECT_EXIT(allocation_command(h.state(), zc::grow_backward, m, t, t, received, p), aborted, "");
  }
  // A whole number of objects is fine.
  const size_type t = (usable_size(p) / 8 + 2) * 8;
  EXPECT_NE(allocation_command(h.state(), zc::grow_backward, 8, t, t, received, p).memory, nullptr);
  EXPECT_HEAP_OK(h.state());
}

}  // namespace
}  // namespace zorvic_test
