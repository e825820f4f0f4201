// Releases of what is not a live block, and corrupted free structures, end the process.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "heap_test_support.hpp"
#include "zorvic/config.hpp"
#include "zorvic/container/allocator.hpp"

namespace zorvic_test {
namespace {

const auto aborted = aborted_status();

// Lies in the program image, outside every region of the heap: below them on Linux and 32-bit
// Windows, above them on 64-bit Windows (which loads images above 4 GiB). Tests that need an
// address below the heap take one from the heap's lowest address.
alignas(64) char foreign_block[256];

// Blocks a..: each between two blocks in use, so that releasing one merges with nothing.
struct separated {
  explicit separated(private_heap& h, std::initializer_list<size_type> sizes) {
    for (size_type n : sizes) {
      blocks.push_back(h.malloc(n));
      h.malloc(0);
    }
  }
  std::vector<void*> blocks;
};

void** links(void* block) { return static_cast<void**>(block); }  // next_free, prev_free, left, right, parent

// An address below every region of heap m (never read: the checks stop there).
void* below_the_heap(const heap_state& m) { return m.lowest_address - 8 * chunk_align; }

// With a small bin of heap m holding b then a (each between blocks in use), each corruption of
// their links ends the process by the time `allocate` (a request of their size) has reached the
// bad link.
template <class Allocate>
void expect_corrupt_bin_links_abort(const heap_state& m, void* a, void* b, Allocate allocate) {
  struct row {
    const char* what;
    void* block;
    int link;
    void* value;
    int takes;  // allocations until the corrupt link is checked
  };
  const row rows[] = {{"next_free below the heap", a, 0, below_the_heap(m), 2},
                      {"next_free outside the heap", a, 0, foreign_block, 2},
                      {"next_free not pointing back", a, 0, b, 2},
                      {"prev_free not the bin", b, 1, a, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EXIT(
        {
          links(r.block)[r.link] = r.value;
          for (int i = 0; i < r.takes; ++i) allocate();
        },
        aborted, "");
  }
}

TEST(heap_death, double_free) {
  private_heap h;
  separated s(h, {100, 5000});
  h.free(s.blocks[0]);
  h.free(s.blocks[1]);
  EXPECT_EXIT(heap_free(h.state(), s.blocks[0]), aborted, "");
  EXPECT_EXIT(heap_free(h.state(), s.blocks[1]), aborted, "");
}

TEST(heap_death, foreign_pointers) {
  {
    private_heap empty;  // no region yet: every pointer is foreign
    EXPECT_EXIT(heap_free(empty.state(), foreign_block + 64), aborted, "");
  }
  private_heap h;
  h.malloc(10);
  EXPECT_EXIT(heap_free(h.state(), foreign_block + 64), aborted, "");
  void* first = zorvic::container::dlmalloc_malloc(10);  // the global heap's first region
  EXPECT_EXIT(zorvic::container::dlmalloc_free(foreign_block + 64), aborted, "");
  zorvic::container::dlmalloc_free(first);
  void* theirs = std::malloc(100);
  if (static_cast<char*>(theirs) < h->lowest_address) {
    EXPECT_EXIT(heap_free(h.state(), theirs), aborted, "");
  }
  std::free(theirs);
}

// Inside a block of the heap (so above its lowest address), a chunk with both status bits clear
// looks like a direct chunk; without the layout of one it must end the process rather than have
// pages of the heap unmapped.
TEST(heap_death, a_fake_direct_chunk_is_not_unmapped) {
  private_heap h;
  const size_type page = zorvic::container::detail::param(zorvic::container::detail::params.page_size);
  char* block = static_cast<char*>(h.malloc(6 * page));
  std::memset(block, 0x55, 6 * page);
  char* start = reinterpret_cast<char*>((reinterpret_cast<size_type>(block) + page - 1) & ~(page - 1));
  chunk* fake = chunk_at(start);
  fake->prev_size = 0;
  fake->head = 2 * page - direct_foot;  // a whole number of pages, both status bits clear
  EXPECT_EXIT(heap_free(h.state(), user_pointer(fake)), aborted, "");
  EXPECT_EXIT(zorvic::container::dlmalloc_free(user_pointer(fake)), aborted, "");
}

TEST(heap_death, corrupted_small_bin_links) {
  private_heap h;
  separated s(h, {100, 100});
  void* a = s.blocks[0];
  void* b = s.blocks[1];
  h.free(a);
  h.free(b);  // the bin holds b, then a
  expect_corrupt_bin_links_abort(h.state(), a, b, [&h] { heap_malloc(h.state(), 100); });
  // Releasing a neighbour unlinks the corrupt chunk as well.
  EXPECT_EXIT(
      {
        links(a)[1] = foreign_block;
        heap_free(h.state(), chunk_of(a) == chunk_at(h->segments.base) ? s.blocks[1] : a);
        heap_free(h.state(), static_cast<char*>(a) + chunk_size(chunk_of(a)));
      },
      aborted, "");
}

// The exported entry points run their commonest cases on paths of their own: they check as the
// core does.
TEST(heap_death, the_entry_points_check_as_the_core_does) {
  using zorvic::container::dlmalloc_free;
  using zorvic::container::dlmalloc_malloc;
  void* a = dlmalloc_malloc(100);
  void* guard_a = dlmalloc_malloc(0);
  void* b = dlmalloc_malloc(100);
  void* guard_b = dlmalloc_malloc(0);
  dlmalloc_free(a);
  dlmalloc_free(b);  // the bin holds b, then a; both between blocks in use
  EXPECT_EXIT(dlmalloc_free(a), aborted, "");
  EXPECT_EXIT(dlmalloc_free(b), aborted, "");
  expect_corrupt_bin_links_abort(zorvic::container::detail::global_heap, a, b, [] { dlmalloc_malloc(100); });
  EXPECT_EQ(dlmalloc_malloc(100), b);  // untouched here: the corruption was the children's
  EXPECT_EQ(dlmalloc_malloc(100), a);
  for (void* p : {a, b, guard_a, guard_b}) dlmalloc_free(p);
}

TEST(heap_death, corrupted_tree_links) {
  private_heap h;
  const size_type l = min_large_size;
  separated s(h, {4 * l, 4 * l, 4 * l + 8 * chunk_align});
  void* a = s.blocks[0];
  void* b = s.blocks[1];
  void* c = s.blocks[2];
  for (void* p : s.blocks) h.free(p);  // a is the node, b in its ring, c a child of a
  ASSERT_EQ(tree_index(chunk_size(chunk_of(c))), tree_index(chunk_size(chunk_of(a))));
  ASSERT_EQ(chunk_of(c)->parent, chunk_of(a));
  ASSERT_EQ(chunk_of(b)->parent, nullptr);
  EXPECT_EXIT(
      {
        links(b)[1] = foreign_block;  // the ring's back link
        heap_malloc(h.state(), 4 * l);
      },
      aborted, "");
  EXPECT_EXIT(
      {
        links(c)[4] = foreign_block;  // c's parent
        heap_malloc(h.state(), 4 * l + 8 * chunk_align - chunk_overhead);
      },
      aborted, "");
  EXPECT_EXIT(
      {
        links(c)[1] = a;  // c's ring, of c alone, gains a back link that does not point back
        heap_malloc(h.state(), 4 * l + 8 * chunk_align - chunk_overhead);
      },
      aborted, "");
}

// A tree chunk whose size claims to reach past the end of the address space is refused before it
// is split (on i386 the request's size is below 2^31: only a true address comparison sees it).
TEST(heap_death, a_tree_candidate_that_wraps_round_the_address_space) {
  private_heap h;
  h->state_flags &= ~use_direct_flag;          // the big block comes from the heap's own regions
  const size_type big = min_large_size << 16;  // tree bin 31
  separated s(h, {big});
  h.free(s.blocks[0]);
  chunk* v = chunk_of(s.blocks[0]);
  ASSERT_EQ(tree_index(chunk_size(v)), tree_bin_count - 1);
  const size_type nb = (size_type(0) - reinterpret_cast<size_type>(v)) + 8 * chunk_align;
  ASSERT_GE(nb, big);
  ASSERT_LT(nb, max_request);
  EXPECT_EXIT(
      {
        v->head = nb | prev_inuse_bit;  // an exact fit for the request below
        heap_malloc(h.state(), nb - chunk_overhead);
      },
      aborted, "");
}

TEST(heap_death, corrupted_boundary_tags) {
  private_heap h;
  separated s(h, {100, 100});
  chunk* cb = chunk_of(s.blocks[1]);
  // b claims a free predecessor whose foot leads below the heap (never read there).
  EXPECT_EXIT(
      {
        cb->head &= ~prev_inuse_bit;
        cb->prev_size = static_cast<size_type>(byte_ptr(cb) - static_cast<char*>(below_the_heap(h.state())));
        heap_free(h.state(), s.blocks[1]);
      },
      aborted, "");
  // The chunk after b does not know b is in use.
  EXPECT_EXIT(
      {
        next_chunk(cb)->head &= ~prev_inuse_bit;
        heap_free(h.state(), s.blocks[1]);
      },
      aborted, "");
  // b's size runs past the end of the address space and wraps round to a chunk below it that
  // looks in use: one in the program image where that lies below the heap (on i386 the size is
  // then below 2^31, so only a true address comparison sees it), else a, b's neighbour below.
  alignas(64) static chunk below[2];
  chunk* const target = byte_ptr(&below[0]) < byte_ptr(cb) ? &below[0] : chunk_of(s.blocks[0]);
  EXPECT_EXIT(
      {
        if (target == &below[0]) below[0].head = min_chunk | status_bits;
        const size_type wrapped = reinterpret_cast<size_type>(target) - reinterpret_cast<size_type>(cb);
        cb->head = wrapped | status_bits;
        heap_free(h.state(), s.blocks[1]);
      },
      aborted, "");
}

// A head whose size wraps round the address space, written into the first chunk of a region with
// nothing mapped below it: the chunk "after" it lies below the region, and every path that walks
// to a neighbour must see the order is wrong (and abort) before it reads there (and faults).
constexpr size_type wrapped_head = (~size_type(0) & ~flag_mask) | status_bits;

struct wrapped_row {
  const char* what;
  void (*use)(void* block);
};

// The block is the first chunk of a fresh region of the global heap (a direct one).
void expect_wrapped_size_aborts(const wrapped_row* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EXIT(
        {
          guarded_system sys;
          zorvic::container::dlmalloc_malloc(10);  // the heap exists: the next block gets a region
          void* p = zorvic::container::dlmalloc_malloc(std::size_t(1) << 20);
          const size_type page = param(params.page_size);
          if (p == nullptr || reinterpret_cast<size_type>(chunk_of(p)) % page != 0) std::_Exit(3);
          chunk_of(p)->head = wrapped_head;
          rows[i].use(p);
        },
        aborted, "");
  }
}

TEST(heap_death, a_wrapped_size_in_the_first_chunk_of_a_region_is_refused_before_it_is_followed) {
  EXPECT_EXIT(
      {
        guarded_system sys;
        private_heap h;
        void* p = h.malloc(100);
        if (reinterpret_cast<char*>(chunk_of(p)) != h->segments.base) std::_Exit(3);
        chunk_of(p)->head = wrapped_head;
        heap_free(h.state(), p);
      },
      aborted, "");
  namespace zc = zorvic::container;
  const wrapped_row rows[] = {
      {"dlmalloc_free", [](void* p) { zc::dlmalloc_free(p); }},
      {"dlmalloc_grow", [](void* p) { zc::dlmalloc_grow(p, 10, 100, nullptr); }},
      {"dlmalloc_shrink", [](void* p) { zc::dlmalloc_shrink(p, 10, 100, nullptr, 1); }},
      {"expansion",
       [](void* p) {
         zc::dlmalloc_allocation_command(zc::grow_forward | zc::grow_backward, 8, 1 << 21, 1 << 21, nullptr,
                                         p);
       }},
      {"batch release",
       [](void* p) {
         zorvic_cont_memchain_impl chain = {1, p, static_cast<void**>(p)};
         *static_cast<void**>(p) = nullptr;
         zc::dlmalloc_multidealloc(&chain);
       }},
  };
  expect_wrapped_size_aborts(rows, sizeof rows / sizeof rows[0]);
}

#if defined(ZORVIC_HAS_ASAN)
// Under AddressSanitizer the payload of a free chunk is poisoned.
TEST(heap_death, a_released_block_is_poisoned_under_asan) {
  private_heap h;
  separated s(h, {200, 5000});
  volatile char* small = static_cast<char*>(s.blocks[0]);
  volatile char* large = static_cast<char*>(s.blocks[1]);
  h.free(s.blocks[0]);
  h.free(s.blocks[1]);
  EXPECT_DEATH(small[150] = 1, "use-after-poison");
  EXPECT_DEATH((void)large[4000], "use-after-poison");
  // Handed out again, the memory is addressable.
  char* again = static_cast<char*>(h.malloc(200));
  ASSERT_EQ(again, s.blocks[0]);
  again[150] = 1;
}
#endif

TEST(heap_death, a_page_size_that_is_not_a_power_of_two) {
  EXPECT_EXIT(
      {
        os::current.page_size = []() noexcept -> std::size_t { return 3000; };
        params.stamp.store(0);
        ensure_initialised();
      },
      aborted, "");
}

}  // namespace
}  // namespace zorvic_test
