// Batch allocation into memory chains and batch release on private heaps: runs, their layout,
// failures that leave heap and chain as they were, the checker after every step.
#include <zorvic/container/allocator.hpp>

#include <vector>

#include "detail/extensions.hpp"
#include "heap_test_support.hpp"

namespace zorvic_test {
namespace {

using zorvic::container::all_contiguous;

constexpr bool i386 = word == 4;

struct chain {
  zorvic_cont_memchain_impl c;
  chain() : c{0, nullptr, &c.root} {}
  chain(const chain&) = delete;
  chain& operator=(const chain&) = delete;
  std::vector<char*> blocks() const {
    std::vector<char*> out;
    for (void* b = c.root; b != nullptr; b = *static_cast<void**>(b)) out.push_back(static_cast<char*>(b));
    return out;
  }
};

bool is_free_chunk(const chunk* p) { return (p->head & status_bits) == prev_inuse_bit; }

// Free chunks of exactly `size` bytes, each between two blocks in use (oldest first).
std::vector<char*> holes(private_heap& h, int n, size_type size) {
  std::vector<char*> out;
  h.malloc(0);
  for (int i = 0; i < n; ++i) {
    out.push_back(static_cast<char*>(h.malloc(size - chunk_overhead)));
    h.malloc(0);
  }
  for (char* p : out) {
    EXPECT_EQ(chunk_size(chunk_of(p)), size);
    h.free(p);
  }
  return out;
}

TEST(batch_nodes, runs_of_about_4096_bytes) {
  // 100 bytes: chunks of 104 on i386, 39 to a run; of 112 on x86_64, 36 to a run.
  const size_type enb = request_to_chunk(100);
  const size_type k = i386 ? 39 : 36;
  EXPECT_EQ(k, batch_run_budget / enb);
  private_heap h;
  const std::vector<char*> hole = holes(h, 3, k * enb);
  const size_type in_use = in_use_counter.load();
  const size_type flags = h->state_flags.load();
  chain ch;
  ASSERT_TRUE(multialloc_nodes(h.state(), 100, 100, 0, ch.c));
  EXPECT_HEAP_OK(h.state());
  EXPECT_EQ(h->state_flags.load(), flags);
  const std::vector<char*> b = ch.blocks();
  ASSERT_EQ(b.size(), 100u);
  EXPECT_EQ(ch.c.count, 100u);
  EXPECT_EQ(ch.c.last, static_cast<void**>(static_cast<void*>(b.back())));
  EXPECT_EQ(b[0], hole[0]);
  EXPECT_EQ(b[k], hole[1]);
  for (size_type i = 0; i + 1 < b.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chunk_size(chunk_of(b[i])), enb);
    EXPECT_GE(usable_size(b[i]), 100u);
    if ((i + 1) % k != 0) {
      EXPECT_EQ(b[i + 1], b[i] + enb);
    } else {
      EXPECT_NE(b[i + 1], b[i] + enb);  // a new run, carved from another chunk
    }
  }
  EXPECT_EQ(in_use_counter.load(), in_use + 100 * enb);
  // Each run goes back as one chunk: the two holes the first runs filled are whole again.
  multidealloc(h.state(), ch.c);
  EXPECT_HEAP_OK(h.state());
  EXPECT_EQ(in_use_counter.load(), in_use);
  EXPECT_EQ(ch.c.count, 0u);
  EXPECT_EQ(ch.c.root, nullptr);
  EXPECT_EQ(ch.c.last, &ch.c.root);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(is_free_chunk(chunk_of(hole[i])));
    EXPECT_EQ(chunk_size(chunk_of(hole[i])), k * enb);
  }
}

TEST(batch_nodes, all_contiguous_puts_every_block_in_one_chunk) {
  private_heap h;
  chain ch;
  ASSERT_TRUE(multialloc_nodes(h.state(), 200, 100, all_contiguous, ch.c));
  EXPECT_HEAP_OK(h.state());
  const std::vector<char*> b = ch.blocks();
  ASSERT_EQ(b.size(), 200u);
  for (size_type i = 0; i + 1 < b.size(); ++i) ASSERT_EQ(b[i + 1], b[i] + request_to_chunk(100));
  multidealloc(h.state(), ch.c);
  EXPECT_HEAP_OK(h.state());
}

TEST(batch_nodes, a_fixed_run_length_needs_as_many_blocks) {
  private_heap h;
  chain ch;
  EXPECT_FALSE(multialloc_nodes(h.state(), 5, 100, 10, ch.c));
  EXPECT_EQ(ch.c.count, 0u);
  ASSERT_TRUE(multialloc_nodes(h.state(), 25, 100, 10, ch.c));
  EXPECT_EQ(ch.blocks().size(), 25u);
  // Appending to a chain that is not empty.
  ASSERT_TRUE(multialloc_nodes(h.state(), 3, 40, 0, ch.c));
  const std::vector<char*> b = ch.blocks();
  ASSERT_EQ(b.size(), 28u);
  EXPECT_EQ(ch.c.count, 28u);
  EXPECT_EQ(chunk_size(chunk_of(b[25])), request_to_chunk(40));
  EXPECT_HEAP_OK(h.state());
  multidealloc(h.state(), ch.c);
  EXPECT_HEAP_OK(h.state());
}

TEST(batch_nodes, refusals_change_nothing) {
  private_heap h;
  h.malloc(0);
  chain ch;
  EXPECT_TRUE(multialloc_nodes(h.state(), 0, 100, 0, ch.c));
  EXPECT_FALSE(multialloc_nodes(h.state(), 10, 0, 0, ch.c));
  EXPECT_FALSE(
      multialloc_nodes(h.state(), 4, max_request / 2, all_contiguous, ch.c));  // the run's size wraps
  EXPECT_FALSE(multialloc_nodes(h.state(), 2, max_request, 0, ch.c));
  EXPECT_EQ(ch.c.count, 0u);
  EXPECT_EQ(ch.c.root, nullptr);
  EXPECT_EQ(ch.c.last, &ch.c.root);
  EXPECT_HEAP_OK(h.state());
}

TEST(batch_nodes, large_nodes_come_from_the_heap_regions) {
  private_heap h;
  h.malloc(0);  // the heap exists: a single large block would get a region of its own
  const size_type flags = h->state_flags.load();
  chain ch;
  ASSERT_TRUE(multialloc_nodes(h.state(), 2, 300000, 0, ch.c));
  EXPECT_EQ(h->state_flags.load(), flags);
  for (char* b : ch.blocks()) EXPECT_FALSE(is_direct(chunk_of(b)));
  EXPECT_HEAP_OK(h.state());
  multidealloc(h.state(), ch.c);
  EXPECT_HEAP_OK(h.state());
}

TEST(batch_arrays, sizes_times_the_element_size) {
  private_heap h;
  std::vector<size_type> sizes;
  for (size_type i = 0; i < 40; ++i) sizes.push_back(i * 7);
  for (size_type contiguous : {size_type(0), size_type(64), all_contiguous}) {
    SCOPED_TRACE(contiguous);
    chain ch;
    ASSERT_TRUE(multialloc_arrays(h.state(), sizes.size(), sizes.data(), 8, contiguous, ch.c));
    EXPECT_HEAP_OK(h.state());
    const std::vector<char*> b = ch.blocks();
    ASSERT_EQ(b.size(), sizes.size());
    for (size_type i = 0; i < b.size(); ++i) EXPECT_GE(usable_size(b[i]), sizes[i] * 8);
    if (contiguous == all_contiguous) {
      for (size_type i = 0; i + 1 < b.size(); ++i) {
        EXPECT_EQ(chunk_size(chunk_of(b[i])), request_to_chunk(sizes[i] * 8));
        EXPECT_EQ(b[i + 1], b[i] + request_to_chunk(sizes[i] * 8));
      }
    }
    multidealloc(h.state(), ch.c);
    EXPECT_HEAP_OK(h.state());
  }
  chain ch;
  EXPECT_FALSE(multialloc_arrays(h.state(), 3, sizes.data(), 0, 0, ch.c));
  EXPECT_FALSE(multialloc_arrays(h.state(), 3, sizes.data(), 16, max_request / 8, ch.c));
  EXPECT_TRUE(multialloc_arrays(h.state(), 0, sizes.data(), 8, 0, ch.c));
  EXPECT_EQ(ch.c.count, 0u);
}

// Two chunk sizes whose sum wraps round to a small chunk: the pieces would overrun it.
TEST(batch_arrays, a_total_that_wraps_round_fails) {
  private_heap h;
  h.malloc(0);
  const size_type first = max_request - 256;
  const size_type second_chunk = (size_type(0) - request_to_chunk(first)) + 6 * chunk_align;
  const size_type sizes[] = {first, second_chunk - chunk_overhead};
  ASSERT_EQ(request_to_chunk(sizes[0]) + request_to_chunk(sizes[1]), 6 * chunk_align);
  const size_type in_use = in_use_counter.load();
  chain ch;
  EXPECT_FALSE(multialloc_arrays(h.state(), 2, sizes, 1, all_contiguous, ch.c));
  EXPECT_FALSE(multialloc_arrays(h.state(), 2, sizes, 1, 0, ch.c));
  EXPECT_EQ(ch.c.count, 0u);
  EXPECT_EQ(in_use_counter.load(), in_use);
  EXPECT_HEAP_OK(h.state());
}

// The heap as the statistics and the checker see it.
struct heap_figures {
  size_type top_size, footprint, allocated, in_use, used;
  explicit heap_figures(heap_state& m)
      : top_size(m.top_size),
        footprint(m.footprint.load()),
        allocated(allocated_memory(m)),
        in_use(in_use_counter.load()),
        used(malloc_stats(m).used_bytes) {}
  bool operator==(const heap_figures& o) const {
    return top_size == o.top_size && footprint == o.footprint && allocated == o.allocated &&
           in_use == o.in_use && used == o.used;
  }
};

// The first run fits in the top, the second finds no memory: the heap and the chain are as before.
TEST(batch, a_batch_that_fails_halfway_leaves_heap_and_chain_as_before) {
  for (int arrays = 0; arrays < 2; ++arrays) {
    SCOPED_TRACE(arrays != 0 ? "arrays" : "nodes");
    scripted_system sys(scripted_system::placement::ascending);
    private_heap h;
    h.malloc(60000);
    // A chain of two blocks to append to.
    chain ch;
    char* a = static_cast<char*>(h.malloc(20));
    char* b = static_cast<char*>(h.malloc(20));
    ch.c.root = a;
    *reinterpret_cast<void**>(a) = b;
    *reinterpret_cast<void**>(b) = nullptr;
    ch.c.last = reinterpret_cast<void**>(b);
    ch.c.count = 2;
    ASSERT_GT(h->top_size, batch_run_budget);
    ASSERT_LT(h->top_size, 2 * batch_run_budget);
    sys.place(scripted_system::placement::refuse);
    if (arrays != 0) {
      // The first run is served; a size above any request stops the second.
      std::vector<size_type> sizes(100, 100);
      sizes[60] = max_request;
      const heap_figures before(h.state());
      EXPECT_FALSE(multialloc_arrays(h.state(), sizes.size(), sizes.data(), 1, 0, ch.c));
      EXPECT_TRUE(heap_figures(h.state()) == before);
      sizes[60] = 100;
      EXPECT_FALSE(multialloc_arrays(h.state(), sizes.size(), sizes.data(), 1, 0, ch.c));
      EXPECT_TRUE(heap_figures(h.state()) == before);
    } else {
      const heap_figures before(h.state());
      EXPECT_FALSE(multialloc_nodes(h.state(), 100, 100, 0, ch.c));
      EXPECT_TRUE(heap_figures(h.state()) == before);
    }
    EXPECT_HEAP_OK(h.state());
    EXPECT_EQ(ch.c.count, 2u);
    EXPECT_EQ(ch.c.root, a);
    EXPECT_EQ(ch.c.last, reinterpret_cast<void**>(b));
    EXPECT_EQ(*reinterpret_cast<void**>(b), nullptr);
    EXPECT_EQ(ch.blocks(), (std::vector<char*>{a, b}));
    // The chain is still good to use.
    sys.place(scripted_system::placement::ascending);
    ASSERT_TRUE(multialloc_nodes(h.state(), 10, 100, 0, ch.c));
    EXPECT_EQ(ch.blocks().size(), 12u);
    multidealloc(h.state(), ch.c);
    EXPECT_HEAP_OK(h.state());
  }
}

TEST(batch_release, neighbours_merge_in_chain_order_either_way) {
  private_heap h;
  h.malloc(0);
  char* a = static_cast<char*>(h.malloc(100));
  char* b = static_cast<char*>(h.malloc(200));
  char* c = static_cast<char*>(h.malloc(300));
  h.malloc(0);
  char* d = static_cast<char*>(h.malloc(50));
  h.malloc(0);
  const size_type abc = chunk_size(chunk_of(a)) + chunk_size(chunk_of(b)) + chunk_size(chunk_of(c));
  const size_type in_use = in_use_counter.load();
  // c, b, a lie backwards in memory, then d apart from them, then b's neighbour order again.
  chain ch;
  for (char* p : {c, b, a, d}) {
    *ch.c.last = p;
    ch.c.last = reinterpret_cast<void**>(p);
    ++ch.c.count;
  }
  *ch.c.last = nullptr;
  multidealloc(h.state(), ch.c);
  EXPECT_HEAP_OK(h.state());
  EXPECT_TRUE(is_free_chunk(chunk_of(a)));
  EXPECT_EQ(chunk_size(chunk_of(a)), abc);
  EXPECT_TRUE(is_free_chunk(chunk_of(d)));
  EXPECT_EQ(in_use_counter.load(), in_use - abc - request_to_chunk(50));
}

}  // namespace
}  // namespace zorvic_test
