// Long random runs of allocations, aligned allocations and releases checked against a shadow
// model: every block's contents are written and verified, the counters recomputed and the heap
// checker run periodically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "heap_test_support.hpp"
#include "zorvic/config.hpp"
#include "zorvic/container/allocator.hpp"

namespace zorvic_test {
namespace {

#if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
constexpr long global_operations = 250000;
constexpr long private_operations = 100000;
#else
constexpr long global_operations = 1200000;
constexpr long private_operations = 400000;
#endif

struct block {
  unsigned char* p = nullptr;
  std::size_t size = 0;
  std::size_t alignment = 0;
  unsigned char tag = 0;
};

// Whole contents up to 4 KiB; beyond, the first and last KiB and every 4 KiB in between.
template <class F>
void for_checked_bytes(const block& b, F f) {
  if (b.size <= 4096) {
    for (std::size_t i = 0; i < b.size; ++i) f(i);
    return;
  }
  for (std::size_t i = 0; i < 1024; ++i) f(i);
  for (std::size_t i = 1024; i < b.size - 1024; i += 4096) f(i);
  for (std::size_t i = b.size - 1024; i < b.size; ++i) f(i);
}
unsigned char pattern(const block& b, std::size_t i) {
  return static_cast<unsigned char>(b.tag + i * 131 + (i >> 8));
}
void fill(const block& b) {
  for_checked_bytes(b, [&](std::size_t i) { b.p[i] = pattern(b, i); });
}
bool intact(const block& b) {
  bool ok = true;
  for_checked_bytes(b, [&](std::size_t i) { ok = ok && b.p[i] == pattern(b, i); });
  return ok;
}

// Mostly small requests, some medium, a few above the direct threshold.
std::size_t random_size(std::mt19937& rng) {
  const unsigned kind = rng() % 1000;
  if (kind < 800) return rng() % 520;
  if (kind < 985) return rng() % 16384;
  if (kind < 997) return rng() % 200000;
  return 200000 + rng() % 400000;
}
std::size_t random_alignment(std::mt19937& rng) {
  static const std::size_t alignments[] = {1, 8, 16, 24, 32, 64, 100, 256, 4096, 65536};
  return alignments[rng() % (sizeof(alignments) / sizeof(alignments[0]))];
}

// The operations themselves, on the global heap or a private one.
struct global_ops {
  void* malloc(std::size_t n) { return zorvic::container::dlmalloc_malloc(n); }
  void* memalign(std::size_t n, std::size_t a) { return zorvic::container::dlmalloc_memalign(n, a); }
  void free(void* p) { zorvic::container::dlmalloc_free(p); }
  heap_state& state() { return global_heap; }
};
struct private_ops {
  private_heap& h;
  void* malloc(std::size_t n) { return heap_malloc(h.state(), n); }
  void* memalign(std::size_t n, std::size_t a) {
    return a <= chunk_align ? heap_malloc(h.state(), n) : heap_memalign(h.state(), a, n);
  }
  void free(void* p) { heap_free(h.state(), p); }
  heap_state& state() { return h.state(); }
};

template <class Ops>
void run(Ops ops, long operations, unsigned seed, bool expect_success, std::size_t live_target) {
  std::mt19937 rng(seed);
  std::vector<block> live;
  long failures = 0;
  for (long op = 0; op < operations; ++op) {
    const unsigned what = rng() % 100;
    const bool grow = live.size() < live_target ? what < 60 : what < 40;
    if (grow || live.empty()) {
      block b;
      b.size = random_size(rng);
      b.tag = static_cast<unsigned char>(rng());
      if (what % 10 == 0) {
        b.alignment = random_alignment(rng);
        b.p = static_cast<unsigned char*>(ops.memalign(b.size, b.alignment));
      } else {
        b.p = static_cast<unsigned char*>(ops.malloc(b.size));
      }
      if (b.p == nullptr) {
        ASSERT_FALSE(expect_success) << "allocation of " << b.size << " failed";
        ++failures;
        continue;
      }
      ASSERT_GE(usable_size(b.p), b.size);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % chunk_align, 0u);
      if (b.alignment > chunk_align) {
        std::size_t a = min_chunk;
        while (a < b.alignment) a <<= 1;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % a, 0u);
      }
      fill(b);
      live.push_back(b);
    } else {
      const std::size_t i = rng() % live.size();
      ASSERT_TRUE(intact(live[i])) << "block of " << live[i].size << " bytes overwritten";
      ops.free(live[i].p);
      live[i] = live.back();
      live.pop_back();
    }
    if (op % 4096 == 0) {
      ASSERT_EQ("", check_heap(ops.state())) << "after operation " << op;
      for (const block& b : live) ASSERT_TRUE(intact(b));
    }
  }
  ASSERT_EQ("", check_heap(ops.state()));
  for (const block& b : live) {
    ASSERT_TRUE(intact(b));
    ops.free(b.p);
  }
  ASSERT_EQ("", check_heap(ops.state()));
  if (!expect_success) {
    EXPECT_GT(failures, 0);
  }
}

TEST(random, a_million_operations_on_the_global_heap) {
  const std::size_t in_use = zorvic::container::dlmalloc_in_use_memory();
  run(global_ops{}, global_operations, 12345, true, 4000);
  EXPECT_EQ(zorvic::container::dlmalloc_in_use_memory(), in_use);
  EXPECT_EQ(zorvic::container::dlmalloc_allocated_memory(), 0u);
  zorvic::container::dlmalloc_trim(0);
  EXPECT_EQ("", check_heap(global_heap));
}

// Regions placed every which way (after, before and apart from the segments, or refused) so
// that extension, prepending, new segments and segment release all take turns.
TEST(random, segments_of_every_kind_on_a_private_heap) {
  scripted_system sys(scripted_system::placement::gaps);
  private_heap h;
  private_ops ops{h};
  std::mt19937 rng(777);
  const scripted_system::placement kinds[] = {scripted_system::placement::ascending,
                                              scripted_system::placement::descending,
                                              scripted_system::placement::gaps};
  // Change the placement now and then by wrapping the allocation calls.
  struct switching_ops : private_ops {
    scripted_system* sys;
    std::mt19937* rng;
    const scripted_system::placement* kinds;
    void* malloc(std::size_t n) {
      pick();
      return private_ops::malloc(n);
    }
    void* memalign(std::size_t n, std::size_t a) {
      pick();
      return private_ops::memalign(n, a);
    }
    void pick() {
      const unsigned r = (*rng)() % 512;
      if (r < 3) sys->place(kinds[r]);
      if (r == 3) sys->refuse_next_maps(1);
    }
  };
  switching_ops sw{{h}, &sys, &rng, kinds};
  // Smaller granularity: more regions, more segments.
  ASSERT_EQ(zorvic::container::dlmalloc_mallopt(-2, static_cast<int>(param(params.page_size))), 1);
  run(sw, private_operations, 4242, false, 1500);
  ASSERT_EQ(zorvic::container::dlmalloc_mallopt(-2, static_cast<int>(default_granularity)), 1);
  trim_heap(h.state(), 0);
  EXPECT_EQ("", check_heap(h.state()));
  EXPECT_EQ(allocated_memory(h.state()), 0u);
  (void)ops;
}

// Trimming at random points with random pads, among aligned and direct-sized blocks, for each
// placement of the regions: the heap checker after every single step, and the footprint equal to
// what the system handed out and has not had back.
TEST(random, trims_between_every_kind_of_step) {
  const scripted_system::placement kinds[] = {scripted_system::placement::ascending,
                                              scripted_system::placement::descending,
                                              scripted_system::placement::gaps};
  for (const scripted_system::placement kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    scripted_system sys(kind);
    private_heap h;
    ASSERT_EQ(zorvic::container::dlmalloc_mallopt(-2, static_cast<int>(param(params.page_size))), 1);
    ASSERT_EQ(zorvic::container::dlmalloc_mallopt(-1, 65536), 1);
    std::mt19937 rng(99 + static_cast<unsigned>(kind));
    std::vector<block> live;
    for (int op = 0; op < 8000; ++op) {
      const unsigned what = rng() % 100;
      if (what < 50 || live.empty()) {
        block b;
        b.size = rng() % 4 == 0 ? rng() % 300000 : rng() % 3000;
        b.tag = static_cast<unsigned char>(rng());
        if (what % 7 == 0) {
          b.alignment = size_type(16) << (rng() % 14);
          b.p = static_cast<unsigned char*>(heap_memalign(h.state(), b.alignment, b.size));
          if (b.p != nullptr) {
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % b.alignment, 0u);
          }
        } else {
          b.p = static_cast<unsigned char*>(heap_malloc(h.state(), b.size));
        }
        if (b.p == nullptr) continue;  // the scripted arena is full
        ASSERT_GE(usable_size(b.p), b.size);
        fill(b);
        live.push_back(b);
      } else if (what < 95) {
        const std::size_t i = rng() % live.size();
        ASSERT_TRUE(intact(live[i])) << "operation " << op;
        heap_free(h.state(), live[i].p);
        live[i] = live.back();
        live.pop_back();
      } else {
        trim_heap(h.state(), rng() % 3 == 0 ? max_request + rng() % 8 : rng() % 200000);
      }
      ASSERT_EQ("", check_heap(h.state())) << "after operation " << op;
      std::size_t held = 0;
      for (const auto& r : sys.mapped()) held += r.second;
      for (const auto& r : sys.unmapped()) held -= r.second;
      ASSERT_EQ(held, h->footprint.load()) << "after operation " << op;
    }
    for (const block& b : live) {
      ASSERT_TRUE(intact(b));
      heap_free(h.state(), b.p);
    }
    trim_heap(h.state(), 0);
    EXPECT_EQ("", check_heap(h.state()));
    ASSERT_EQ(zorvic::container::dlmalloc_mallopt(-2, static_cast<int>(default_granularity)), 1);
    ASSERT_EQ(zorvic::container::dlmalloc_mallopt(-1, static_cast<int>(default_trim_threshold)), 1);
  }
}

}  // namespace
}  // namespace zorvic_test
