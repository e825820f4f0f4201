// The extended entry points on the global heap and their typed C++ face, through the public
// interface; the checker after every step.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "detail/heap_state.hpp"
#include "detail/heap_walk.hpp"
#include "emulator.hpp"
#include "zorvic/container/allocator.hpp"
#include "zorvic/container/in_place.hpp"
#include "zorvic/container/memchain.hpp"

namespace {

using namespace zorvic::container;
namespace d = zorvic::container::detail;

// check_heap returns a description of the first fault it meets, so the empty string means a sound
// heap. Being an EXPECT, a failure is recorded and the test still goes on to release its blocks.
#define EXPECT_GLOBAL_HEAP_OK() EXPECT_EQ("", d::check_heap(d::global_heap))

// malloc(n), free, then the new-block command and dlmalloc_alloc for n: both give the same block
// back, counted alike.
void expect_new_block_as_malloc(std::size_t n) {
  SCOPED_TRACE(n);
  const std::size_t in_use = dlmalloc_in_use_memory();
  void* p = dlmalloc_malloc(n);
  ASSERT_NE(p, nullptr);
  const std::size_t chunk = dlmalloc_chunksize(p);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use + chunk);
  // The block goes back before the command runs, so both requests start from the same free memory
  // and the command can be held to the same address p.
  dlmalloc_free(p);
  std::size_t received = 0;
  const zorvic_cont_command_ret_impl r = dlmalloc_allocation_command(new_block, 1, n, n, &received, nullptr);
  EXPECT_EQ(r.memory, p);
  EXPECT_EQ(r.expanded, 0);
  EXPECT_EQ(dlmalloc_chunksize(r.memory), chunk);
  EXPECT_EQ(received, dlmalloc_size(r.memory));
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use + chunk);
  EXPECT_GLOBAL_HEAP_OK();
  dlmalloc_free(r.memory);
  // A range this time: n / 2 is the least that will do and n the preferred size. With p's memory
  // free again the preferred size is available, so the result must be p and not a smaller block.
  void* q = dlmalloc_alloc(n / 2, n, &received);
  EXPECT_EQ(q, p);
  EXPECT_EQ(received, dlmalloc_size(q));
  dlmalloc_free(q);
}

TEST(extended_entry_points, malloc_behaves_as_the_new_block_command) {
  void* keep = dlmalloc_malloc(0);
  for (std::size_t n : {0u, 13u, 100u, 244u, 245u, 1000u, 100000u}) expect_new_block_as_malloc(n);
  dlmalloc_free(keep);
  EXPECT_EQ(dlmalloc_malloc(~std::size_t(0)), nullptr);
  // Starts at a value other than 0, so that the check below shows the failing call wrote the 0
  // itself.
  std::size_t received = 5;
  EXPECT_EQ(dlmalloc_alloc(~std::size_t(0), ~std::size_t(0), &received), nullptr);
  EXPECT_EQ(received, 0u);
}

// A block above the mapping threshold is a mapping of its own; it comes back at its address
// because the kernel maps the next request into the hole that unmapping it left.
TEST(extended_entry_points, a_mapped_block_behaves_as_the_new_block_command) {
  ZORVIC_SKIP_EMULATOR_ARTEFACT("mmap placement",
                                "qemu-user places a new mapping where its own map of the guest's address "
                                "space finds room, not in the hole that the last munmap left");
  void* keep = dlmalloc_malloc(0);
  expect_new_block_as_malloc(std::size_t{1} << 20);
  dlmalloc_free(keep);
}

TEST(extended_entry_points, grow_and_shrink_count_what_they_change) {
  void* p = dlmalloc_malloc(100);
  // A block in use behind p: what p gives up stays between the two, and p can later grow into that
  // space but not past it.
  void* guard = dlmalloc_malloc(0);
  const std::size_t in_use = dlmalloc_in_use_memory();
  const std::size_t size = dlmalloc_chunksize(p);
  std::size_t received = 0;
  // Cut down to 50 bytes.
  ASSERT_EQ(dlmalloc_grow(p, 10, 50, &received), 1);
  EXPECT_EQ(received, dlmalloc_size(p));
  // The count must fall by the difference of the whole chunk sizes, overhead and rounding
  // included, not by 100 - 50.
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use - (size - dlmalloc_chunksize(p)));
  // Grown back into what it gave up.
  ASSERT_EQ(dlmalloc_grow(p, 90, 100, &received), 1);
  EXPECT_EQ(dlmalloc_chunksize(p), size);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  // A probe changes nothing; a commit gives the rest back.
  ASSERT_EQ(dlmalloc_shrink(p, 0, 100, &received, 0), 1);
  EXPECT_EQ(dlmalloc_chunksize(p), size);
  // The probe reports the size p would have after a commit: with a minimum of 0 that is the
  // smallest chunk less its overhead.
  EXPECT_EQ(received, d::min_chunk - d::chunk_overhead);
  ASSERT_EQ(dlmalloc_shrink(p, 0, 100, &received, 1), 1);
  EXPECT_EQ(dlmalloc_chunksize(p), d::min_chunk);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use - (size - d::min_chunk));
  // p is already at the smallest chunk, so a second commit has nothing to give back and returns 0,
  // yet it still reports the current size.
  EXPECT_EQ(dlmalloc_shrink(p, 0, 100, &received, 1), 0);
  EXPECT_EQ(received, dlmalloc_size(p));
  EXPECT_EQ(dlmalloc_grow(nullptr, 1, 2, &received), 0);
  EXPECT_EQ(dlmalloc_shrink(nullptr, 1, 2, &received, 1), 0);
  EXPECT_GLOBAL_HEAP_OK();
  dlmalloc_free(p);
  dlmalloc_free(guard);
}

TEST(extended_entry_points, batches_count_their_chunks_and_keep_the_flags) {
  ASSERT_EQ(dlmalloc_malloc_check(), 1);  // the flags are set when the parameters are
  const std::size_t in_use = dlmalloc_in_use_memory();
  const std::size_t flags = d::global_heap.state_flags.load();
  // In an empty chain, last points at the chain's own root, the slot where the next block is
  // linked. A plain copy of this struct would therefore still point into the original.
  zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
  ASSERT_EQ(dlmalloc_multialloc_nodes(100, 24, 0, &chain), 1);
  const std::size_t sizes[] = {1, 2, 3, 400, 5};
  ASSERT_EQ(dlmalloc_multialloc_arrays(5, sizes, 4, 0, &chain), 1);
  // The second batch is appended to the first: 100 nodes and 5 arrays.
  EXPECT_EQ(chain.count, 105u);
  EXPECT_EQ(d::global_heap.state_flags.load(), flags);
  std::size_t sum = 0;
  std::size_t n = 0;
  // The first word of each block holds the link to the next one, so the chain can be walked
  // without further storage as long as nobody writes to the blocks.
  for (void* b = chain.root; b != nullptr; b = *static_cast<void**>(b), ++n) sum += dlmalloc_chunksize(b);
  EXPECT_EQ(n, 105u);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use + sum);
  EXPECT_GLOBAL_HEAP_OK();
  // Any block may go alone; the rest go together.
  void* first = chain.root;
  // The link lies inside the block, so it must be read before the block is freed. Root and count
  // are both adjusted by hand; last may stay, because 104 blocks remain and the final one is
  // unchanged.
  chain.root = *static_cast<void**>(first);
  --chain.count;
  dlmalloc_free(first);
  dlmalloc_multidealloc(&chain);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  EXPECT_EQ(chain.count, 0u);
  // The release leaves the chain in its empty form again, ready for another batch.
  EXPECT_EQ(chain.last, &chain.root);
  EXPECT_GLOBAL_HEAP_OK();
}

TEST(typed_face, try_grow_and_try_shrink) {
  void* p = dlmalloc_malloc(100);
  void* guard = dlmalloc_malloc(0);
  const std::optional<std::size_t> cut = try_grow(p, 10, 50);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, dlmalloc_size(p));
  // The guard stops p from reaching 1 MiB in place, and try_grow reports this as nullopt instead
  // of moving the block.
  EXPECT_EQ(try_grow(p, 1 << 20, 1 << 20), std::nullopt);
  // shrink_size is the probe and try_shrink the commit. Equal answers from both show that the
  // probe left p as it was.
  EXPECT_EQ(shrink_size(p, 0, 50), std::optional<std::size_t>(d::min_chunk - d::chunk_overhead));
  EXPECT_EQ(try_shrink(p, 0, 50), std::optional<std::size_t>(d::min_chunk - d::chunk_overhead));
  EXPECT_EQ(try_shrink(p, 0, 50), std::nullopt);
  EXPECT_GLOBAL_HEAP_OK();
  dlmalloc_free(p);
  dlmalloc_free(guard);
}

// A byte vector that doubles: grown in place while the memory after it is free, moved otherwise.
TEST(typed_face, allocate_or_expand_grows_a_vector) {
  allocation a = allocate_or_expand(new_block, nullptr, 16, 16);
  ASSERT_TRUE(a);
  std::memset(a.memory, 1, 16);
  std::size_t used = 16;
  int in_place = 0;
  for (std::size_t want = 32; want <= 65536; want *= 2) {
    // With both commands given, growth in place may be answered by a new block instead; b.expanded
    // tells which happened, and the caller has to treat the two cases differently.
    const allocation b = allocate_or_expand(grow_forward | new_block, a.memory, want, want);
    ASSERT_TRUE(b);
    ASSERT_GE(b.size, want);
    if (b.expanded) {
      EXPECT_EQ(b.memory, a.memory);
      ++in_place;
    } else {
      // A new block leaves the old one to the caller: copy the used bytes first, then free it.
      // After growth in place this free would release the block still in use.
      std::memcpy(b.memory, a.memory, used);
      dlmalloc_free(a.memory);
    }
    // The old contents must have survived either way; then the added part is filled, so that the
    // next round checks it too. At want = 64, for example, bytes 0 to 31 are checked and 32 to 63
    // filled.
    for (std::size_t i = 0; i < used; ++i) ASSERT_EQ(static_cast<unsigned char*>(b.memory)[i], 1);
    std::memset(static_cast<char*>(b.memory) + used, 1, want - used);
    used = want;
    a = b;
  }
  EXPECT_GT(in_place, 0);
  // A minimum of 100 above the preferred size of 10 is a contradictory range and is refused.
  EXPECT_FALSE(allocate_or_expand(new_block, nullptr, 100, 10));
  dlmalloc_free(a.memory);
  EXPECT_GLOBAL_HEAP_OK();
}

TEST(typed_face, a_memchain_owns_its_blocks) {
  const std::size_t in_use = dlmalloc_in_use_memory();
  {
    memchain chain;
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(chain.begin(), chain.end());
    ASSERT_TRUE(chain.allocate_nodes(50, 32));
    const std::size_t sizes[] = {10, 20, 30};
    ASSERT_TRUE(chain.allocate_arrays(sizes, 3, 2));
    EXPECT_EQ(chain.size(), 53u);
    std::size_t n = 0;
    for (void* b : chain) {
      // Blocks come in the order of allocation: the first 50 hold at least 32 bytes, the next
      // three 10, 20 and 30 elements of 2 bytes, so 20, 40 and 60 bytes.
      EXPECT_GE(dlmalloc_size(b), n < 50 ? 32u : sizes[n - 50] * 2);
      ++n;
    }
    EXPECT_EQ(n, 53u);
    // pop_front hands the block over to the caller, who must free it; the chain's destructor no
    // longer will.
    void* taken = chain.pop_front();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(chain.size(), 52u);
    dlmalloc_free(taken);
    memchain moved(std::move(chain));
    // The moved-from chain is read on purpose: it must be empty, or two destructors would release
    // the same blocks.
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(moved.size(), 52u);
    // Nodes of size 0 are refused, and the failed call leaves the blocks already held untouched.
    EXPECT_FALSE(moved.allocate_nodes(1, 0));
    EXPECT_EQ(moved.size(), 52u);
    chain = std::move(moved);
    EXPECT_EQ(chain.size(), 52u);
    EXPECT_GT(dlmalloc_in_use_memory(), in_use);
    EXPECT_GLOBAL_HEAP_OK();
  }  // released here
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  memchain one;
  ASSERT_TRUE(one.allocate_nodes(1, 8));
  dlmalloc_free(one.pop_front());
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(one.pop_front(), nullptr);
  // Popping the last block must also have reset the chain's tail, or these nodes would be linked
  // into the freed block.
  ASSERT_TRUE(one.allocate_nodes(2, 8));
  // An explicit release gives the blocks back at once and leaves the chain empty, so its
  // destructor has nothing left to free.
  one.release();
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  EXPECT_GLOBAL_HEAP_OK();
}

}  // namespace
