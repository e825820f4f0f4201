// Resizing blocks in place and the allocation command on private heaps: exact chunk layouts on
// both word sizes, the checker after every step.
#include <zorvic/container/allocator.hpp>

#include <cstring>

#include "detail/extensions.hpp"
#include "heap_test_support.hpp"

namespace zorvic_test {
namespace {

using zorvic::container::grow_backward;
using zorvic::container::grow_forward;
using zorvic::container::new_block;
using zorvic::container::shrink_commit;
using zorvic::container::shrink_probe;

constexpr bool i386 = word == 4;

struct outcome {
  void* memory;
  int expanded;
  size_type received;
};

outcome command(private_heap& h, unsigned what, size_type object_size, size_type limit, size_type preferred,
                void* reuse) {
  size_type received = 0xDEAD;
  const zorvic_cont_command_ret_impl r =
      allocation_command(h.state(), what, object_size, limit, preferred, received, reuse);
  EXPECT_HEAP_OK(h.state());
  return {r.memory, r.expanded, received};
}

bool is_free_chunk(const chunk* p) { return (p->head & status_bits) == prev_inuse_bit; }

// What a probe or a failed command must leave as it found it.
struct heap_picture {
  size_type top_size, victim_size, footprint, allocated, in_use;
  std::uint32_t small_map, tree_map;
  chunk* top;
  chunk* victim;
  explicit heap_picture(heap_state& m)
      : top_size(m.top_size),
        victim_size(m.victim_size),
        footprint(m.footprint.load()),
        allocated(allocated_memory(m)),
        in_use(in_use_counter.load()),
        small_map(m.small_map),
        tree_map(m.tree_map),
        top(m.top),
        victim(m.victim) {}
  bool operator==(const heap_picture& o) const {
    return top_size == o.top_size && victim_size == o.victim_size && footprint == o.footprint &&
           allocated == o.allocated && in_use == o.in_use && small_map == o.small_map &&
           tree_map == o.tree_map && top == o.top && victim == o.victim;
  }
};

TEST(allocation_command, a_limit_above_preferred_fails_and_reports_nothing_received) {
  private_heap h;
  void* p = h.malloc(100);
  const heap_picture before(h.state());
  for (unsigned what : {new_block, grow_forward | new_block, grow_backward | grow_forward}) {
    SCOPED_TRACE(what);
    const outcome r = command(h, what, 1, 200, 100, p);
    EXPECT_EQ(r.memory, nullptr);
    EXPECT_EQ(r.expanded, 0);
    EXPECT_EQ(r.received, 0u);
  }
  EXPECT_TRUE(heap_picture(h.state()) == before);
}

TEST(allocation_command, a_new_block_takes_preferred_else_limit) {
  private_heap h;
  const outcome a = command(h, new_block, 1, 10, 100, nullptr);
  ASSERT_NE(a.memory, nullptr);
  EXPECT_EQ(a.expanded, 0);
  EXPECT_EQ(chunk_size(chunk_of(a.memory)), request_to_chunk(100));
  EXPECT_EQ(a.received, usable_size(a.memory));
  // Preferred beyond any request: the limit is served.
  const outcome b = command(h, new_block, 1, 50, max_request, nullptr);
  ASSERT_NE(b.memory, nullptr);
  EXPECT_EQ(chunk_size(chunk_of(b.memory)), request_to_chunk(50));
  const outcome c = command(h, new_block, 1, max_request, max_request, nullptr);
  EXPECT_EQ(c.memory, nullptr);
  EXPECT_EQ(c.received, 0u);
  h.free(a.memory);
  h.free(b.memory);
}

TEST(allocation_command, an_expansion_already_satisfied_returns_the_block_unchanged) {
  private_heap h;
  void* p = h.malloc(100);  // the top follows: room to grow that must not be taken
  const size_type size = chunk_size(chunk_of(p));
  const heap_picture before(h.state());
  for (size_type limit : {size_type(0), size_type(50), usable_size(p)}) {
    SCOPED_TRACE(limit);
    const outcome r = command(h, grow_forward | grow_backward | new_block, 1, limit, 10000, p);
    EXPECT_EQ(r.memory, p);
    EXPECT_EQ(r.expanded, 1);
    EXPECT_EQ(r.received, usable_size(p));
    EXPECT_EQ(chunk_size(chunk_of(p)), size);
  }
  EXPECT_TRUE(heap_picture(h.state()) == before);
}

// a, then a free chunk b, then a guard in use.
struct before_free_chunk {
  void* a;
  void* b;
  void* guard;
  before_free_chunk(private_heap& h, size_type a_bytes, size_type b_bytes) {
    a = h.malloc(a_bytes);
    b = h.malloc(b_bytes);
    guard = h.malloc(0);
    h.free(b);
  }
};

TEST(allocation_command, forward_growth_into_a_free_chunk) {
  struct row {
    size_type limit, preferred;
    bool splits;  // a rest of a minimum chunk or more stays free
  };
  // a: 100 bytes (chunk 104 / 112), b: 200 bytes (chunk 208): 312 / 320 together.
  // Preferred 0: the two less one alignment unit, which would leave less than a minimum chunk.
  const row rows[] = {{150, 200, true}, {150, 150, true}, {110, 1000, false}, {150, 0, false}};
  for (const row& r0 : rows) {
    SCOPED_TRACE(testing::Message() << r0.limit << " " << r0.preferred);
    private_heap h;
    before_free_chunk s(h, 100, 200);
    const size_type together = chunk_size(chunk_of(s.a)) + chunk_size(chunk_of(s.b));
    row r = r0;
    if (r.preferred == 0) r.preferred = together - chunk_align - chunk_overhead;
    const size_type in_use = in_use_counter.load();
    const size_type old = chunk_size(chunk_of(s.a));
    const outcome g = command(h, grow_forward, 1, r.limit, r.preferred, s.a);
    ASSERT_EQ(g.memory, s.a);
    EXPECT_EQ(g.expanded, 1);
    const size_type size = chunk_size(chunk_of(s.a));
    EXPECT_EQ(g.received, size - chunk_overhead);
    EXPECT_GE(g.received, r.limit);
    EXPECT_EQ(in_use_counter.load(), in_use + size - old);
    if (r.splits) {
      EXPECT_EQ(size, request_to_chunk(r.preferred));
      chunk* rest = chunk_plus(chunk_of(s.a), size);
      EXPECT_TRUE(is_free_chunk(rest));
      EXPECT_EQ(chunk_size(rest), together - size);
      EXPECT_GE(chunk_size(rest), min_chunk);
    } else {
      EXPECT_EQ(size, together);
    }
  }
}

TEST(allocation_command, forward_growth_into_the_victim) {
  // The victim is what is left of b after c was split from its front; c grows into it.
  struct row {
    size_type preferred;
    bool splits;
  };
  const row rows[] = {{100, true}, {1000, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.preferred);
    private_heap h;
    before_free_chunk s(h, 40, 200);
    void* c = h.malloc(40);
    ASSERT_EQ(c, s.b);
    ASSERT_EQ(h->victim, chunk_plus(chunk_of(c), chunk_size(chunk_of(c))));
    const size_type together = chunk_size(chunk_of(c)) + h->victim_size;
    const outcome g = command(h, grow_forward, 1, 60, r.preferred, c);
    ASSERT_EQ(g.memory, c);
    const size_type size = chunk_size(chunk_of(c));
    if (r.splits) {
      EXPECT_EQ(size, request_to_chunk(r.preferred));
      EXPECT_EQ(h->victim, chunk_plus(chunk_of(c), size));
      EXPECT_EQ(h->victim_size, together - size);
    } else {
      EXPECT_EQ(size, together);
      EXPECT_EQ(h->victim, nullptr);
      EXPECT_EQ(h->victim_size, 0u);
    }
  }
}

TEST(allocation_command, forward_growth_into_the_top_leaves_at_least_one_alignment_unit) {
  private_heap h;
  void* p = h.malloc(100);
  ASSERT_EQ(chunk_plus(chunk_of(p), chunk_size(chunk_of(p))), h->top);
  // Preferred fits: the top gives exactly what is asked.
  const size_type top = h->top_size;
  const outcome a = command(h, grow_forward, 1, 200, 1000, p);
  ASSERT_EQ(a.memory, p);
  EXPECT_EQ(chunk_size(chunk_of(p)), request_to_chunk(1000));
  EXPECT_EQ(h->top_size, top - (request_to_chunk(1000) - request_to_chunk(100)));
  // The limit is more than the top can give with one unit left: nothing changes.
  const size_type all = chunk_size(chunk_of(p)) + h->top_size;
  const outcome b = command(h, grow_forward, 1, all - chunk_overhead, all, p);
  EXPECT_EQ(b.memory, nullptr);
  EXPECT_EQ(b.received, usable_size(p));
  EXPECT_EQ(chunk_size(chunk_of(p)) + h->top_size, all);
  // Preferred beyond the top: it keeps one alignment unit (8 bytes on i386).
  const outcome c = command(h, grow_forward, 1, 2000, 1 << 20, p);
  ASSERT_EQ(c.memory, p);
  EXPECT_EQ(h->top_size, chunk_align);
  EXPECT_EQ(chunk_size(chunk_of(p)), all - chunk_align);
  if (i386) {
    EXPECT_EQ(h->top_size, 8u);
  }
  // The heap goes on: the next block comes from a new region.
  void* q = h.malloc(10);
  ASSERT_NE(q, nullptr);
  h.free(q);
  h.free(p);
}

TEST(allocation_command, forward_growth_accepts_less_than_preferred) {
  private_heap h;
  before_free_chunk s(h, 100, 100);
  const size_type together = chunk_size(chunk_of(s.a)) + chunk_size(chunk_of(s.b));
  const outcome g = command(h, grow_forward, 1, 150, 1 << 20, s.a);
  ASSERT_EQ(g.memory, s.a);
  EXPECT_EQ(chunk_size(chunk_of(s.a)), together);
  EXPECT_GE(g.received, 150u);
}

TEST(grow_in_place, a_block_larger_than_max_is_cut_down) {
  private_heap h;
  void* p = h.malloc(1000);
  void* guard = h.malloc(0);
  size_type received = 0;
  ASSERT_TRUE(grow_block(h.state(), p, 10, 100, received));
  EXPECT_HEAP_OK(h.state());
  EXPECT_EQ(chunk_size(chunk_of(p)), request_to_chunk(100));
  EXPECT_EQ(received, usable_size(p));
  EXPECT_TRUE(is_free_chunk(chunk_plus(chunk_of(p), request_to_chunk(100))));
  // Less than a minimum chunk to cut: the block stays as it is, and that is success.
  const size_type size = chunk_size(chunk_of(p));
  ASSERT_TRUE(grow_block(h.state(), p, 10, size - chunk_overhead - chunk_align, received));
  EXPECT_EQ(chunk_size(chunk_of(p)), size);
  // A max below min counts as min.
  ASSERT_TRUE(grow_block(h.state(), p, 900, 10, received));
  EXPECT_HEAP_OK(h.state());
  EXPECT_EQ(chunk_size(chunk_of(p)), request_to_chunk(900));
  // Refused: nothing changes and received is untouched.
  received = 7;
  EXPECT_FALSE(grow_block(h.state(), p, max_request, max_request, received));
  EXPECT_EQ(received, 7u);
  EXPECT_FALSE(grow_block(h.state(), nullptr, 1, 2, received));
  h.free(p);
  h.free(guard);
}

TEST(shrink_in_place, small_requests_shrink_to_the_minimum_chunk) {
  private_heap h;
  for (size_type preferred = 0; preferred < min_request; ++preferred) {
    SCOPED_TRACE(preferred);
    void* p = h.malloc(200);
    const outcome r = command(h, shrink_commit, 1, 200, preferred, p);
    EXPECT_EQ(r.memory, p);
    EXPECT_EQ(r.expanded, 0);
    EXPECT_EQ(chunk_size(chunk_of(p)), min_chunk);
    EXPECT_EQ(r.received, min_chunk - chunk_overhead);
    if (i386) {
      EXPECT_EQ(r.received, 12u);
    }
    h.free(p);
  }
}

TEST(shrink_in_place, a_probe_reports_without_changing_anything) {
  private_heap h;
  void* p = h.malloc(200);
  void* guard = h.malloc(0);
  const size_type size = chunk_size(chunk_of(p));
  const heap_picture before(h.state());
  const outcome r = command(h, shrink_probe, 1, 200, 50, p);
  EXPECT_EQ(r.memory, p);
  EXPECT_EQ(r.received, request_to_chunk(50) - chunk_overhead);
  EXPECT_EQ(chunk_size(chunk_of(p)), size);
  EXPECT_TRUE(heap_picture(h.state()) == before);
  // Committed, the rest goes back as a free chunk.
  const outcome c = command(h, shrink_commit | shrink_probe, 1, 200, 50, p);
  EXPECT_EQ(c.memory, p);
  EXPECT_EQ(chunk_size(chunk_of(p)), request_to_chunk(50));
  EXPECT_TRUE(is_free_chunk(chunk_plus(chunk_of(p), request_to_chunk(50))));
  EXPECT_EQ(in_use_counter.load(), before.in_use - (size - request_to_chunk(50)));
  h.free(p);
  h.free(guard);
}

TEST(shrink_in_place, refusals_report_the_current_size) {
  private_heap h;
  void* p = h.malloc(200);
  const size_type usable = usable_size(p);
  struct row {
    const char* what;
    size_type limit, preferred;
  };
  const row rows[] = {{"preferred above limit", 50, 100},
                      {"nothing to cut off", 250, usable - chunk_align},
                      {"more than the block", 1000, 1000},
                      {"a limit no request reaches", max_request, 10},
                      {"limit below the smallest request", min_request - 1, 0}};
  const heap_picture before(h.state());
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const outcome o = command(h, shrink_commit, 1, r.limit, r.preferred, p);
    EXPECT_EQ(o.memory, nullptr);
    EXPECT_EQ(o.received, usable);
  }
  EXPECT_TRUE(heap_picture(h.state()) == before);
  h.free(p);
}

TEST(shrink_in_place, a_chunk_of_its_own_region_is_never_shrunk) {
  private_heap h;
  h.malloc(10);  // the heap exists: large blocks get regions of their own
  void* p = h.malloc(1 << 20);
  ASSERT_TRUE(is_direct(chunk_of(p)));
  const size_type size = chunk_size(chunk_of(p));
  const outcome r = command(h, shrink_commit, 1, 1 << 20, 1000, p);
  EXPECT_EQ(r.memory, nullptr);
  EXPECT_EQ(r.received, size);
  EXPECT_EQ(r.received, usable_size(p) + direct_overhead);
  EXPECT_EQ(chunk_size(chunk_of(p)), size);
  h.free(p);
}

// --- backward growth ---

// A guard in use, a free chunk of `free_size` chunk bytes, the block p (100 bytes), a guard.
struct after_free_chunk {
  void* f;
  void* p;
  after_free_chunk(private_heap& h, size_type free_size) {
    h.malloc(0);
    f = h.malloc(free_size - chunk_overhead);
    p = h.malloc(100);
    h.malloc(0);
    EXPECT_EQ(chunk_size(chunk_of(f)), free_size);
    h.free(f);
  }
};

TEST(backward_growth, unit_and_need_for_each_class_of_object_size) {
  // The block holds r = 100 usable bytes on i386 (chunk 104), 104 on x86_64 (chunk 112); the
  // target t is a whole number of objects. The free chunk before it has 224 bytes.
  struct row {
    size_type m, t;
    size_type unit32, need32;
    size_type unit64, need64;
  };
  const row rows[] = {
      {1, 120, 8, 24, 16, 16},    // a power of two: the larger of m and the alignment
      {8, 120, 8, 24, 16, 16},    // a power of two equal to the alignment
      {12, 132, 24, 48, 48, 48},  // a multiple of 4, not of 8: 2m; 36 is no multiple of 8, plus m
      {24, 144, 24, 48, 48, 48},  // a multiple of 8: m
      {6, 126, 24, 48, 48, 48},   // even, not a multiple of 4: 4m; 30 -> q = 3, bit 2 set: + 3m
      {10, 130, 40, 40, 80, 80},  // even, not a multiple of 4: 4m; 30 -> q = 3, bit 2 clear: + 1m
      {3, 120, 24, 24, 48, 48},   // odd: 8m
      {5, 120, 40, 40, 80, 80},   // odd: 8m
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "object size " << r.m);
    const size_type unit = i386 ? r.unit32 : r.unit64;
    const size_type need = i386 ? r.need32 : r.need64;
    private_heap h;
    after_free_chunk s(h, 224);
    const size_type received = usable_size(s.p);
    backward_step step{};
    ASSERT_TRUE(backward_need(r.m, r.t, received, step));
    EXPECT_EQ(step.unit, unit);
    EXPECT_EQ(step.need, need);
    // The block's contents: the caller moves them to the new start.
    std::memset(s.p, 0x5A, received);
    const size_type in_use = in_use_counter.load();
    const outcome g = command(h, grow_backward, r.m, r.t, r.t, s.p);
    ASSERT_EQ(g.memory, static_cast<char*>(s.p) - need);
    EXPECT_EQ(g.expanded, 1);
    EXPECT_EQ(g.received, received + need);
    EXPECT_GE(g.received, r.t);
    EXPECT_EQ((static_cast<char*>(s.p) - static_cast<char*>(g.memory)) % r.m, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g.memory) % chunk_align, 0u);
    EXPECT_EQ(in_use_counter.load(), in_use + need);
    EXPECT_EQ(chunk_size(chunk_of(s.f)), 224 - need);
    EXPECT_TRUE(is_free_chunk(chunk_of(s.f)));
    std::memmove(g.memory, s.p, received);
    for (size_type i = 0; i < received; ++i) ASSERT_EQ(static_cast<unsigned char*>(g.memory)[i], 0x5A);
    h.free(g.memory);
  }
}

TEST(backward_growth, the_whole_free_chunk_when_less_than_a_minimum_chunk_would_stay) {
  struct row {
    const char* what;
    size_type m, free_size, more_objects;
    bool grows;
  };
  // Object size 8: the unit is one alignment unit, the need one unit (i386: 8 of a free 16).
  // Object size 24 (i386; 48 on x86_64): the need is 48 (96) of a free 56 (112), which is no whole
  // number of units.
  const row rows[] = {{"a whole number of units", 8, min_chunk, 1, true},
                      {"not a whole number of units", 3 * chunk_align, 7 * chunk_align, 2, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    private_heap h;
    after_free_chunk s(h, r.free_size);
    const size_type received = usable_size(s.p);
    const size_type t = (received / r.m + r.more_objects) * r.m;
    const outcome g = command(h, grow_backward, r.m, t, t, s.p);
    if (r.grows) {
      ASSERT_EQ(g.memory, s.f);
      EXPECT_EQ(g.received, received + r.free_size);
      EXPECT_EQ(chunk_size(chunk_of(s.f)), r.free_size + request_to_chunk(100));
    } else {
      EXPECT_EQ(g.memory, nullptr);
      EXPECT_EQ(g.received, received);
      EXPECT_TRUE(is_free_chunk(chunk_of(s.f)));
    }
  }
}

TEST(backward_growth, into_the_victim) {
  private_heap h;
  h.malloc(0);
  void* b = h.malloc(200);
  void* after = h.malloc(0);
  h.free(b);
  void* c = h.malloc(40);  // split from b: the rest of b is the victim, just before `after`
  ASSERT_EQ(c, b);
  ASSERT_EQ(chunk_plus(h->victim, h->victim_size), chunk_of(after));
  const size_type vsize = h->victim_size;
  const size_type received = usable_size(after);
  const size_type t = (received / 8 + 1) * 8;
  const outcome g = command(h, grow_backward, 8, t, t, after);
  ASSERT_EQ(g.memory, static_cast<char*>(after) - chunk_align);
  EXPECT_EQ(h->victim, chunk_plus(chunk_of(c), chunk_size(chunk_of(c))));
  EXPECT_EQ(h->victim_size, vsize - chunk_align);
}

TEST(backward_growth, targets_that_are_no_whole_number_of_objects_fail_cleanly) {
  private_heap h;
  after_free_chunk s(h, 224);
  const heap_picture before(h.state());
  const size_type received = usable_size(s.p);
  for (size_type m : {size_type(12), size_type(6), size_type(3), size_type(0)}) {
    SCOPED_TRACE(m);
    const outcome g = command(h, grow_backward, m, 131, 131, s.p);
    EXPECT_EQ(g.memory, nullptr);
    EXPECT_EQ(g.received, received);
  }
  EXPECT_TRUE(heap_picture(h.state()) == before);
}

TEST(backward_growth, preferred_first_then_the_limit) {
  private_heap h;
  after_free_chunk s(h, 224);
  const size_type received = usable_size(s.p);
  // Preferred needs more than the free chunk holds; the limit fits.
  const outcome g = command(h, grow_backward, 8, 160, 4000, s.p);
  ASSERT_NE(g.memory, nullptr);
  EXPECT_EQ(g.expanded, 1);
  EXPECT_LT(g.memory, s.p);
  EXPECT_GE(g.received, 160u);
  EXPECT_LT(g.received, 4000u);
  EXPECT_GT(g.received, received);
}

// A chunk of its own region has both status bits clear and its distance from the region start
// (0 here) as prev_size: taken for a free predecessor, it would be its own, and the chunk would be
// "grown" below its region (where nothing is mapped).
TEST(backward_growth, a_chunk_of_its_own_region_fails_cleanly) {
  guarded_system sys;
  private_heap h;
  h.malloc(10);
  void* p = h.malloc(1 << 20);
  ASSERT_TRUE(is_direct(chunk_of(p)));
  ASSERT_EQ(chunk_of(p)->prev_size, 0u);
  const size_type received = usable_size(p);
  const outcome g = command(h, grow_backward | grow_forward, 1, received + 4096, received + 4096, p);
  EXPECT_EQ(g.memory, nullptr);
  EXPECT_EQ(g.received, received);
  h.free(p);
}

}  // namespace
}  // namespace zorvic_test
