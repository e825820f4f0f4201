// An upstream that throws at its n-th allocation, for every n a script reaches: the resource stays
// consistent and usable, loses no block and links no half-made chunk. The script's blocks carry a
// pattern that is checked before each is given back, so overlapping blocks would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "counting_resource.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

using namespace zorvic_test;

struct block {
  unsigned char* p;
  std::size_t bytes, alignment;
  unsigned char fill;
};

void check_and_give_back(pmr::memory_resource& r, const block& b) {
  EXPECT_TRUE(std::all_of(b.p, b.p + b.bytes, [&](unsigned char c) { return c == b.fill; }))
      << "block of " << b.bytes << " bytes overwritten";
  r.deallocate(b.p, b.bytes, b.alignment);
}

// Allocates the script's requests, giving back every third block on the way; a request that fails
// is retried once the upstream has stopped failing. Returns the number of failures seen.
std::size_t run_script(pmr::memory_resource& r, counting_resource& up, std::vector<block>& live) {
  static const std::size_t sizes[] = {1, 8,  9,   100, 4096, 4097, 20000, 8,  8,  8,
                                      8, 64, 512, 3,   5000, 16,   16,    16, 16, 2048};
  std::size_t failures = 0;
  unsigned char fill = 1;
  for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    const std::size_t alignment = i % 2 == 0 ? 1 : align;
    void* p = nullptr;
    try {
      p = r.allocate(sizes[i], alignment);
    } catch (const std::bad_alloc&) {
      ++failures;
      up.fail_at = 0;
      p = r.allocate(sizes[i], alignment);
    }
    EXPECT_TRUE(aligned(p, alignment));
    std::memset(p, fill, sizes[i]);
    live.push_back({static_cast<unsigned char*>(p), sizes[i], alignment, fill++});
    if (i % 3 == 2) {
      const block b = live[live.size() / 2];
      live.erase(live.begin() + std::ptrdiff_t(live.size() / 2));
      check_and_give_back(r, b);
    }
  }
  return failures;
}

void give_back(pmr::memory_resource& r, std::vector<block>& live) {
  for (const block& b : live) check_and_give_back(r, b);
  live.clear();
}

template <class Make>
void fail_at_every_call(Make make) {
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "upstream fails at allocation " << n);
    counting_resource up;
    up.fail_at = n;
    std::size_t failures;
    {
      std::unique_ptr<pmr::memory_resource> r = make(&up);
      std::vector<block> live;
      failures = run_script(*r, up, live);
      // Still usable: the whole script again, without failures.
      run_script(*r, up, live);
      give_back(*r, live);
    }
    EXPECT_EQ(up.live_blocks(), 0u);
    if (failures == 0) break;
    EXPECT_EQ(failures, 1u);
  }
}

TEST(upstream_failure, monotonic_stays_usable) {
  fail_at_every_call(
      [](pmr::memory_resource* up) { return std::make_unique<pmr::monotonic_buffer_resource>(up); });
}

TEST(upstream_failure, monotonic_with_caller_buffer_stays_usable) {
  static char buffer[300];
  fail_at_every_call([](pmr::memory_resource* up) {
    return std::make_unique<pmr::monotonic_buffer_resource>(buffer, sizeof buffer, up);
  });
}

TEST(upstream_failure, unsynchronized_pool_stays_usable) {
  fail_at_every_call([](pmr::memory_resource* up) {
    return std::make_unique<pmr::unsynchronized_pool_resource>(pmr::pool_options{4, 2048}, up);
  });
}

TEST(upstream_failure, synchronized_pool_stays_usable) {
  fail_at_every_call(
      [](pmr::memory_resource* up) { return std::make_unique<pmr::synchronized_pool_resource>(up); });
}

// The failed request changed nothing the next one can see: the pool that failed to refill still
// starts with a one-block chunk, and the array is obtained once.
TEST(upstream_failure, failed_refill_and_failed_array_leave_no_trace) {
  counting_resource up;
  pmr::unsynchronized_pool_resource p(&up);
  up.fail_at = 1;
  EXPECT_THROW(p.allocate(8, 1), std::bad_alloc);
  EXPECT_EQ(p.pool_next_blocks_per_chunk(0), 1u);
  up.fail_at = 3;
  EXPECT_THROW(p.allocate(8, 1), std::bad_alloc);  // the array is made, the chunk fails
  EXPECT_EQ(p.pool_next_blocks_per_chunk(0), 1u);
  EXPECT_EQ(p.pool_cached_blocks(0), 0u);
  up.fail_at = 0;
  void* b = p.allocate(8, 1);
  EXPECT_EQ(up.calls, (std::vector<call>{alloc(10 * pool_entry), alloc(8 + header)}));
  p.deallocate(b, 8, 1);
}

}  // namespace
