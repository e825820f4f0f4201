// Every block of the process's heap is aligned for any type (alignof(std::max_align_t): 16 bytes on
// i386 as on x86_64), whichever function made it, and holds at least what was asked for.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "arena_checks.hpp"
#include "arenas.hpp"
#include "process_heap.hpp"
#include "replaces.hpp"

namespace ph = zorvic::process_heap;

namespace {

constexpr std::size_t max_align = alignof(std::max_align_t);
static_assert(max_align == 16, "both word sizes ask for 16 bytes");

bool aligned(const void* p, std::size_t a) { return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0; }

// One way to obtain a block of n bytes, at least `alignment`-aligned, released with ph::release
// (which is also what free and every operator delete call).
struct way {
  const char* name;
  std::size_t alignment;
  void* (*get)(std::size_t n);
};

template <std::size_t A>
void* aligned_by_the_heap(std::size_t n) {
  return ph::allocate_aligned(A, n);
}

#if ZORVIC_MALLOC_REPLACES
template <std::size_t A>
void* by_posix_memalign(std::size_t n) {
  void* p = nullptr;
  return posix_memalign(&p, A, n) == 0 ? p : nullptr;
}
template <std::size_t A>
void* by_aligned_alloc(std::size_t n) {
  return aligned_alloc(A, n);
}
template <std::size_t A>
void* by_memalign(std::size_t n) {
  return memalign(A, n);
}
#endif

const way ways[] = {
    {"allocate", 1, [](std::size_t n) { return ph::allocate(n); }},
    {"allocate_zeroed", 1, [](std::size_t n) { return ph::allocate_zeroed(n, 1); }},
    {"allocate_zeroed(n, 3)", 1, [](std::size_t n) { return ph::allocate_zeroed(n / 3 + 1, 3); }},
    {"reallocate from null", 1, [](std::size_t n) { return ph::reallocate(nullptr, n + 1); }},
    {"allocate_aligned 8", 8, &aligned_by_the_heap<8>},
    {"allocate_aligned 16", 16, &aligned_by_the_heap<16>},
    {"allocate_aligned 32", 32, &aligned_by_the_heap<32>},
    {"allocate_aligned 4096", 4096, &aligned_by_the_heap<4096>},
#if ZORVIC_MALLOC_REPLACES
    {"malloc", 1, [](std::size_t n) { return std::malloc(n); }},
    {"calloc", 1, [](std::size_t n) { return std::calloc(1, n); }},
    {"realloc from null", 1, [](std::size_t n) { return std::realloc(nullptr, n + 1); }},
    {"posix_memalign 8", 8, &by_posix_memalign<8>},
    {"posix_memalign 16", 16, &by_posix_memalign<16>},
    {"posix_memalign 32", 32, &by_posix_memalign<32>},
    {"posix_memalign 4096", 4096, &by_posix_memalign<4096>},
    {"aligned_alloc 8", 8, &by_aligned_alloc<8>},
    {"aligned_alloc 16", 16, &by_aligned_alloc<16>},
    {"aligned_alloc 32", 32, &by_aligned_alloc<32>},
    {"aligned_alloc 4096", 4096, &by_aligned_alloc<4096>},
    {"memalign 8", 8, &by_memalign<8>},
    {"memalign 16", 16, &by_memalign<16>},
    {"memalign 32", 32, &by_memalign<32>},
    {"memalign 4096", 4096, &by_memalign<4096>},
    {"operator new", 1, [](std::size_t n) { return ::operator new(n); }},
    {"operator new[]", 1, [](std::size_t n) { return ::operator new[](n); }},
    {"operator new nothrow", 1, [](std::size_t n) { return ::operator new(n, std::nothrow); }},
    {"operator new[] aligned 32", 32,
     [](std::size_t n) { return ::operator new[](n, std::align_val_t(32)); }},
#endif
};

// Every size up to 2048 (the small chunks, the tree bins' first sizes), then odd sizes around the
// region sizes and the threshold of blocks with a region of their own.
std::vector<std::size_t> sizes() {
  std::vector<std::size_t> v;
  for (std::size_t n = 0; n <= 2048; ++n) v.push_back(n);
  const std::size_t odd[] = {4095, 4097, 65535, 65537, 262143, 262145, (1u << 20) + 1, (3u << 20) + 7};
  v.insert(v.end(), std::begin(odd), std::end(odd));
  return v;
}

TEST(Alignment, EveryBlockIsAlignedForAnyTypeAndHoldsTheRequest) {
  const std::vector<std::size_t> all = sizes();
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    std::vector<void*> live;
    for (std::size_t n : all) {
      void* p = w.get(n);
      ASSERT_NE(nullptr, p) << n;
      ASSERT_TRUE(aligned(p, max_align)) << n << " bytes at " << p;
      ASSERT_TRUE(aligned(p, w.alignment)) << n << " bytes at " << p;
      const std::size_t usable = ph::usable_size(p);
      ASSERT_GE(usable, n);
#if ZORVIC_MALLOC_REPLACES
      ASSERT_EQ(usable, malloc_usable_size(p));
#endif
      std::memset(p, 0xC3, usable);  // a neighbour's tags in reach would fail the checker below
      live.push_back(p);
      // Half are released at once, so that later blocks come from split and merged chunks too.
      if (n % 2 == 1) {
        ph::release(live.back());
        live.pop_back();
      }
    }
    for (void* p : live) ph::release(p);
    ph::flush_thread_heap();
    expect_all_arenas_sound();
  }
}

// A block grown and shrunk by odd steps, in place or moved: aligned at every step, contents kept.
TEST(Alignment, ReallocatedBlocksStayAlignedAndKeepTheirContents) {
  struct run {
    std::size_t from, to;
    long step;
  };
  const run runs[] = {{1, 3000, 7}, {3000, 1, -13}, {100, 600000, 40009}, {600000, 5, -65537}};
  for (const run& r : runs) {
    SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
    auto* p = static_cast<unsigned char*>(ph::allocate(r.from));
    ASSERT_NE(nullptr, p);
    std::size_t held = r.from;
    for (std::size_t i = 0; i < held; ++i) p[i] = static_cast<unsigned char>(i * 31);
    // Blocks allocated between the steps keep some growths from happening in place.
    std::vector<void*> fences;
    for (std::size_t n = r.from;;) {
      const long next = static_cast<long>(n) + r.step;
      n = (r.step > 0 ? next > static_cast<long>(r.to) : next < static_cast<long>(r.to))
              ? r.to
              : static_cast<std::size_t>(next);
      auto* q = static_cast<unsigned char*>(ph::reallocate(p, n));
      ASSERT_NE(nullptr, q) << n;
      ASSERT_TRUE(aligned(q, max_align)) << n;
      ASSERT_GE(ph::usable_size(q), n);
      const std::size_t kept = held < n ? held : n;
      for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(static_cast<unsigned char>(i * 31), q[i]) << i;
      for (std::size_t i = kept; i < n; ++i) q[i] = static_cast<unsigned char>(i * 31);
      p = q;
      held = n;
      if (fences.size() < 64 && n % 3 == 0) fences.push_back(ph::allocate(n % 700));
      if (n == r.to) break;
    }
    ph::release(p);
    for (void* f : fences) ph::release(f);
  }
  ph::flush_thread_heap();
  expect_all_arenas_sound();
}

#if ZORVIC_MALLOC_REPLACES
// The types that need the alignment, made by new-expressions of the process.
TEST(Alignment, NewExpressionsAlignWideTypes) {
  struct alignas(16) sse_like {
    float lanes[4];
  };
  for (int i = 0; i < 200; ++i) {
    auto* a = new long double(1.5L);
    auto* b = new sse_like[static_cast<std::size_t>(i % 7 + 1)];
    auto* c = new char[static_cast<std::size_t>(i + 1)];
    EXPECT_TRUE(aligned(a, max_align));
    EXPECT_TRUE(aligned(b, max_align));
    EXPECT_TRUE(aligned(c, max_align));
    delete a;
    delete[] b;
    delete[] c;
  }
  ph::flush_thread_heap();
  expect_all_arenas_sound();
}
#endif

}  // namespace
