// Long random runs of allocations, aligned allocations, releases and every extended operation
// (the allocation command's expansions, new blocks and shrinks, growing in place, batches and
// their release) checked against a shadow model: every block's contents are written and
// verified, the counters recomputed and the heap checker run periodically.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "detail/extensions.hpp"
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
namespace zc = zorvic::container;
struct global_ops {
  void* malloc(std::size_t n) { return zc::dlmalloc_malloc(n); }
  void* memalign(std::size_t n, std::size_t a) { return zc::dlmalloc_memalign(n, a); }
  void free(void* p) { zc::dlmalloc_free(p); }
  zorvic_cont_command_ret_impl command(unsigned what, std::size_t m, std::size_t limit, std::size_t preferred,
                                       std::size_t& received, void* reuse) {
    return zc::dlmalloc_allocation_command(what, m, limit, preferred, &received, reuse);
  }
  bool grow(void* p, std::size_t min, std::size_t max, std::size_t& received) {
    return zc::dlmalloc_grow(p, min, max, &received) != 0;
  }
  bool nodes(std::size_t n, std::size_t size, std::size_t contiguous, zorvic_cont_memchain_impl& chain) {
    return zc::dlmalloc_multialloc_nodes(n, size, contiguous, &chain) != 0;
  }
  bool arrays(std::size_t n, const std::size_t* sizes, std::size_t element, std::size_t contiguous,
              zorvic_cont_memchain_impl& chain) {
    return zc::dlmalloc_multialloc_arrays(n, sizes, element, contiguous, &chain) != 0;
  }
  void release(zorvic_cont_memchain_impl& chain) { zc::dlmalloc_multidealloc(&chain); }
  heap_state& state() { return global_heap; }
};
struct private_ops {
  private_heap& h;
  void* malloc(std::size_t n) { return heap_malloc(h.state(), n); }
  void* memalign(std::size_t n, std::size_t a) {
    return a <= chunk_align ? heap_malloc(h.state(), n) : heap_memalign(h.state(), a, n);
  }
  void free(void* p) { heap_free(h.state(), p); }
  zorvic_cont_command_ret_impl command(unsigned what, std::size_t m, std::size_t limit, std::size_t preferred,
                                       std::size_t& received, void* reuse) {
    return allocation_command(h.state(), what, m, limit, preferred, received, reuse);
  }
  bool grow(void* p, std::size_t min, std::size_t max, std::size_t& received) {
    return grow_block(h.state(), p, min, max, received);
  }
  bool nodes(std::size_t n, std::size_t size, std::size_t contiguous, zorvic_cont_memchain_impl& chain) {
    return multialloc_nodes(h.state(), n, size, contiguous, chain);
  }
  bool arrays(std::size_t n, const std::size_t* sizes, std::size_t element, std::size_t contiguous,
              zorvic_cont_memchain_impl& chain) {
    return multialloc_arrays(h.state(), n, sizes, element, contiguous, chain);
  }
  void release(zorvic_cont_memchain_impl& chain) { multidealloc(h.state(), chain); }
  heap_state& state() { return h.state(); }
};

// The extended operations on the shadow model: resizing a live block (its contents up to the
// smaller of the old and new sizes must survive, moved by the caller where a new block or a
// backward expansion asks for it), batch allocation appending live blocks, batch release of a
// stretch of live blocks (often neighbours from one batch).
template <class Ops>
void extended_step(Ops& ops, std::mt19937& rng, std::vector<block>& live, std::size_t live_target) {
  const std::size_t i = rng() % live.size();
  block& b = live[i];
  ASSERT_TRUE(intact(b)) << "block of " << b.size << " bytes overwritten";
  std::size_t received = 0;
  // The contents now at p, up to `size`, are what the block held; the checked bytes of the new
  // size are then written (beyond 4 KiB only samples are, and the samples move with the size).
  const auto resized = [&](unsigned char* p, std::size_t size) {
    block moved = b;
    moved.p = p;
    bool ok = true;
    for_checked_bytes(moved, [&](std::size_t k) { ok = ok && (k >= size || p[k] == pattern(moved, k)); });
    ASSERT_TRUE(ok) << "contents lost in a resize to " << size;
    ASSERT_GE(usable_size(p), size);
    if (p != b.p) b.alignment = 0;
    b.p = p;
    b.size = size;
    fill(b);
  };
  unsigned kind = rng() % 8;
  if ((kind == 5 || kind == 6) && live.size() >= live_target) kind = 7;  // batches only below the target
  switch (kind) {
    case 0: {  // grow forwards, else a new block the caller copies into
      const std::size_t preferred = b.size * 2 + rng() % 64 < 300000 ? b.size * 2 + rng() % 64 : b.size + 1;
      const zorvic_cont_command_ret_impl r =
          ops.command(zc::grow_forward | zc::new_block, 1, b.size + 1, preferred, received, b.p);
      if (r.memory == nullptr) return;
      ASSERT_GE(received, b.size + 1);
      if (r.expanded != 0) {
        ASSERT_EQ(r.memory, b.p);
      } else {
        std::memcpy(r.memory, b.p, b.size);
        ops.free(b.p);
      }
      resized(static_cast<unsigned char*>(r.memory), b.size);
      b.size = received;
      fill(b);
      return;
    }
    case 1: {  // grow backwards by whole objects: the caller moves its contents down
      static const std::size_t object_sizes[] = {1, 8, 12, 6, 3, 24, 16, 10};
      const std::size_t m = object_sizes[rng() % (sizeof object_sizes / sizeof object_sizes[0])];
      const std::size_t limit = (usable_size(b.p) / m + 1) * m;
      const std::size_t preferred = limit + m * (rng() % 32);
      const unsigned what = rng() % 2 == 0 ? zc::grow_backward : zc::grow_backward | zc::grow_forward;
      const zorvic_cont_command_ret_impl r = ops.command(what, m, limit, preferred, received, b.p);
      if (r.memory == nullptr) {
        ASSERT_EQ(received, usable_size(b.p));
        return;
      }
      ASSERT_EQ(r.expanded, 1);
      ASSERT_GE(received, limit);
      std::memmove(r.memory, b.p, b.size);
      resized(static_cast<unsigned char*>(r.memory), b.size);
      return;
    }
    case 2:
    case 3: {  // shrink, committed or probed
      const bool commit = rng() % 2 == 0;
      const std::size_t preferred = b.size == 0 ? 0 : rng() % b.size;
      const std::size_t before = usable_size(b.p);
      const zorvic_cont_command_ret_impl r =
          ops.command(commit ? zc::shrink_commit : zc::shrink_probe, 1, b.size + 1, preferred, received, b.p);
      if (r.memory == nullptr) return;
      ASSERT_EQ(r.memory, b.p);
      ASSERT_GE(received, preferred);
      if (commit) {
        ASSERT_EQ(usable_size(b.p), received);
        resized(b.p, b.size < received ? b.size : received);
      } else {
        ASSERT_EQ(usable_size(b.p), before);
      }
      return;
    }
    case 4: {  // grow (or cut down) in place
      const std::size_t max = rng() % 2 == 0 ? b.size / 2 : b.size * 2 + rng() % 256;
      if (!ops.grow(b.p, max / 2, max, received)) return;
      ASSERT_EQ(usable_size(b.p), received);
      resized(b.p, b.size < received ? b.size : received);
      return;
    }
    case 5:
    case 6: {  // a batch of nodes or arrays, each block a live block of its own
      zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
      const std::size_t n = 1 + rng() % 40;
      const std::size_t contiguous_choice[] = {0, zc::all_contiguous, 1 + rng() % n};
      const std::size_t contiguous = contiguous_choice[rng() % 3];
      std::vector<std::size_t> sizes(n);
      const std::size_t element = 1 + rng() % 16;
      for (std::size_t& s : sizes) s = rng() % 64;
      const std::size_t node_size = rng() % 300;
      const bool ok = rng() % 2 == 0 ? ops.nodes(n, node_size, contiguous, chain)
                                     : ops.arrays(n, sizes.data(), element, contiguous, chain);
      if (!ok) {
        ASSERT_EQ(chain.count, 0u);
        ASSERT_EQ(chain.root, nullptr);
        return;
      }
      ASSERT_EQ(chain.count, n);
      std::vector<block> made;
      for (void* p = chain.root; p != nullptr; p = *static_cast<void**>(p)) {
        block nb;
        nb.p = static_cast<unsigned char*>(p);
        nb.size = usable_size(p);
        nb.tag = static_cast<unsigned char>(rng());
        made.push_back(nb);
      }
      ASSERT_EQ(made.size(), n);
      for (const block& m : made) {
        fill(m);
        live.push_back(m);
      }
      return;
    }
    default: {  // release a stretch of live blocks as one chain
      zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
      const std::size_t n = 1 + rng() % 16;
      std::vector<block> going;
      for (std::size_t k = 0; k < n && i + k < live.size(); ++k) going.push_back(live[i + k]);
      if (rng() % 2 == 0) std::reverse(going.begin(), going.end());
      for (const block& g : going) {
        ASSERT_TRUE(intact(g));
        *chain.last = g.p;
        chain.last = reinterpret_cast<void**>(g.p);
        ++chain.count;
      }
      *chain.last = nullptr;
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i),
                 live.begin() + static_cast<std::ptrdiff_t>(i + going.size()));
      ops.release(chain);
      ASSERT_EQ(chain.count, 0u);
      return;
    }
  }
}

// With nothing allocated, the figure counts only what older segments' records hold beyond the
// top reserve it subtracts per free chunk: nothing, unless a segment stopped being the newest
// while its top was smaller than a minimum chunk (the record then took the top's place, with no
// free chunk before it).
size_type records_slack(heap_state& m) {
  size_type older = 0;
  for (segment* sp = m.segments.next; sp != nullptr; sp = sp->next) ++older;
  return older * min_chunk;
}

template <class Ops>
void run(Ops ops, long operations, unsigned seed, bool expect_success, std::size_t live_target) {
  std::mt19937 rng(seed);
  std::vector<block> live;
  long failures = 0;
  for (long op = 0; op < operations; ++op) {
    const unsigned what = rng() % 100;
    const bool grow = live.size() < live_target ? what < 60 : what < 40;
    if (!live.empty() && rng() % 4 == 0) {
      extended_step(ops, rng, live, live_target);
      if (testing::Test::HasFatalFailure()) return;
    } else if (grow || live.empty()) {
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
  EXPECT_LE(zorvic::container::dlmalloc_allocated_memory(), records_slack(global_heap));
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
  EXPECT_LE(allocated_memory(h.state()), records_slack(h.state()));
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
