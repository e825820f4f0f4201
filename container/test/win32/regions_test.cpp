// The heap against the real VirtualAlloc, VirtualQuery and VirtualFree: a trim that would split a
// region releases nothing, a tail of separately obtained regions goes, direct chunks have regions
// of their own, and the footprint is what VirtualQuery shows committed.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "heap_test_support.hpp"

namespace {

using namespace zorvic_test;

MEMORY_BASIC_INFORMATION query(const void* at) {
  MEMORY_BASIC_INFORMATION info{};
  EXPECT_NE(::VirtualQuery(at, &info, sizeof info), 0u);
  return info;
}

// The bytes of [base, base + size) that VirtualQuery shows committed, walked region by region;
// -1 when a part of the range is not committed.
long long committed_in(const char* base, size_type size) {
  long long total = 0;
  for (const char* at = base; at < base + size;) {
    const MEMORY_BASIC_INFORMATION info = query(at);
    if (info.State != MEM_COMMIT) return -1;
    const char* end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    total += (end < base + size ? end : base + size) - at;
    at = end;
  }
  return total;
}

TEST(regions, the_granularity_and_page_size_are_the_systems) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  EXPECT_EQ(os::granularity(), info.dwAllocationGranularity);
  EXPECT_EQ(os::page_size(), info.dwPageSize);
}

TEST(regions, a_trim_that_would_split_a_region_releases_nothing) {
  private_heap h;
  h.free(h.malloc(200000));  // one region of four units, the top nearly all of it
  ASSERT_EQ(h->segments.next, nullptr);
  const size_type size = h->segments.size;
  ASSERT_EQ(size, 4 * os::granularity());
  const size_type footprint = h->footprint.load();
  EXPECT_EQ(trim_heap(h.state(), 0), 0);  // the tail is no region of its own
  EXPECT_EQ(h->segments.size, size);
  EXPECT_EQ(h->footprint.load(), footprint);
  const MEMORY_BASIC_INFORMATION info = query(h->segments.base);
  EXPECT_EQ(info.AllocationBase, h->segments.base);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.RegionSize, size) << "the whole region stays committed";
  EXPECT_HEAP_OK(h.state());
}

TEST(regions, a_range_that_is_not_whole_regions_is_refused) {
  const size_type unit = os::granularity();
  char* a = static_cast<char*>(os::map_region(2 * unit, os::placement::anywhere));
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(os::unmap_region(a + unit, unit));  // the second half of one region
  EXPECT_FALSE(os::unmap_region(a, unit));         // the first half
  EXPECT_EQ(query(a).State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_TRUE(os::unmap_region(a, 0));  // nothing to give back
  EXPECT_TRUE(os::unmap_region(a, 2 * unit));
  EXPECT_EQ(query(a).State, static_cast<DWORD>(MEM_FREE));
}

// Regions placed one after another at addresses taken from a reservation given back first, so
// that a later region extends the segment of an earlier one.
struct adjacent_regions {
  static char* next;
  os::calls saved = os::current;
  explicit adjacent_regions(size_type room) {
    next = static_cast<char*>(::VirtualAlloc(nullptr, room, MEM_RESERVE, PAGE_NOACCESS));
    EXPECT_NE(next, nullptr);
    ::VirtualFree(next, 0, MEM_RELEASE);
    os::current.map_region = [](std::size_t size, os::placement) noexcept -> void* {
      void* p = ::VirtualAlloc(next, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
      if (p != nullptr) next += size;
      return p;
    };
  }
  ~adjacent_regions() { os::current = saved; }
};
char* adjacent_regions::next = nullptr;

TEST(regions, a_tail_of_separately_obtained_regions_is_released) {
  const size_type unit = os::granularity();
  adjacent_regions placed(8 * unit);
  private_heap h;
  void* first = h.malloc(unit / 2);  // region 1: one unit
  ASSERT_EQ(h->segments.size, unit);
  void* second = h.malloc(unit);  // region 2 follows region 1: the segment grows
  ASSERT_EQ(h->segments.next, nullptr);
  ASSERT_EQ(h->segments.size, 3 * unit);
  char* const base = h->segments.base;
  os::current = placed.saved;  // nothing more is placed
  h.free(second);
  h.free(first);
  EXPECT_EQ(trim_heap(h.state(), 0), 1);
  // Region 2 (two units at the end) went whole; region 1 holds the top and its pad.
  EXPECT_EQ(h->segments.size, unit);
  EXPECT_EQ(h->footprint.load(), unit);
  EXPECT_EQ(query(base + unit).State, static_cast<DWORD>(MEM_FREE));
  EXPECT_EQ(query(base).State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_HEAP_OK(h.state());
}

TEST(regions, the_footprint_is_what_the_system_shows_committed) {
  private_heap h;
  std::vector<void*> blocks;
  for (size_type n : {100u, 70000u, 5000u, 300000u, 1u << 20, 40u}) blocks.push_back(h.malloc(n));
  // Segments and direct regions: each committed as a whole, together the footprint.
  long long total = 0;
  for (const segment* s = &h->segments; s != nullptr; s = s->next) {
    const long long c = committed_in(s->base, s->size);
    EXPECT_EQ(c, static_cast<long long>(s->size)) << "segment at " << static_cast<void*>(s->base);
    total += c;
  }
  std::vector<std::pair<char*, size_type>> direct;
  for (void* p : blocks) {
    chunk* c = chunk_of(p);
    if (is_direct(c)) {
      char* region = byte_ptr(c) - c->prev_size;
      const MEMORY_BASIC_INFORMATION info = query(region);
      EXPECT_EQ(info.AllocationBase, region);
      direct.emplace_back(region, info.RegionSize);
      total += committed_in(region, info.RegionSize);
    }
  }
  ASSERT_EQ(direct.size(), 2u) << "the two largest are direct chunks";
  EXPECT_EQ(total, static_cast<long long>(h->footprint.load()));
  // A direct chunk's region goes back at once when it is released, the footprint with it.
  for (void* p : blocks) {
    if (!is_direct(chunk_of(p))) h.free(p);
  }
  for (void* p : blocks) {
    if (is_direct(chunk_of(p))) h.free(p);
  }
  for (const auto& [region, size] : direct) EXPECT_EQ(query(region).State, static_cast<DWORD>(MEM_FREE));
  long long segments_only = 0;
  for (const segment* s = &h->segments; s != nullptr; s = s->next)
    segments_only += committed_in(s->base, s->size);
  EXPECT_EQ(segments_only, static_cast<long long>(h->footprint.load()));
}

}  // namespace
