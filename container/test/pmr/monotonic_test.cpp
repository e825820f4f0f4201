// The monotonic buffer resource: buffer growth, caller buffers, padding, release, the exact
// upstream traffic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "counting_resource.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"

namespace {

using namespace zorvic_test;
using pmr::monotonic_buffer_resource;

TEST(monotonic, initial_next_buffer_size_is_128) {
  static_assert(monotonic_buffer_resource::initial_next_buffer_size == 128, "a constant expression");
  // Binding a reference needs the constant to exist as a defined object, not just as a value, so a
  // missing definition would fail here at link time.
  const std::size_t& exported = monotonic_buffer_resource::initial_next_buffer_size;
  EXPECT_EQ(exported, 128u);
}

// Requests (size, alignment 1) against a resource built without a caller buffer: the blocks it
// obtains and the next buffer size afterwards.
TEST(monotonic, buffers_grow_geometrically_from_the_first_request) {
  struct row {
    const char* name;
    std::size_t initial_size;  // 0: the upstream-only constructor
    std::vector<std::size_t> requests;
    std::vector<std::size_t> buffers;  // without header
    std::size_t next;
  };
  // A new buffer is the larger of the next size and the request rounded up to a power of two, and
  // the next size becomes twice that. In the third row the first byte leaves 127 of 128, so the
  // request for 128 opens the 256-byte buffer and 512 follows. In the fifth, 1000 needs 1024
  // although 256 was due. An initial size is rounded the same way, but not below the largest
  // alignment.
  const row rows[] = {
      {"first byte", 0, {1}, {128}, 256},
      {"second buffer when the first is full", 0, {1, 127, 1}, {128, 256}, 512},
      {"a request that does not fit the rest", 0, {1, 128}, {128, 256}, 512},
      {"1000-byte first request", 0, {1000}, {1024}, 2048},
      {"1000 after 1", 0, {1, 1000}, {128, 1024}, 2048},
      {"128, 256, 512, 1024", 0, {128, 256, 512, 1024}, {128, 256, 512, 1024}, 2048},
      {"initial size 300", 300, {1}, {512}, 1024},
      {"initial size 256", 256, {256, 1}, {256, 512}, 1024},
      {"initial size 1", 1, {1}, {align}, 2 * align},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    counting_resource up;
    {
      std::unique_ptr<monotonic_buffer_resource> m(r.initial_size == 0
                                                       ? new monotonic_buffer_resource(&up)
                                                       : new monotonic_buffer_resource(r.initial_size, &up));
      for (std::size_t bytes : r.requests) {
        void* p = m->allocate(bytes, 1);
        std::memset(p, 0xA5, bytes);
      }
      std::vector<call> expected;
      for (std::size_t b : r.buffers) expected.push_back(alloc(b + header));
      EXPECT_EQ(up.calls, expected);
      EXPECT_EQ(m->next_buffer_size(), r.next);
      up.forget_calls();
    }
    // Destruction gives the blocks back, newest first.
    std::vector<call> expected;
    for (auto it = r.buffers.rbegin(); it != r.buffers.rend(); ++it)
      expected.push_back(dealloc(*it + header));
    EXPECT_EQ(up.calls, expected);
  }
}

// The upstream is the null resource, which throws for any request, so the constructors pass only
// if they obtain nothing.
TEST(monotonic, next_buffer_size_of_the_constructors) {
  struct row {
    std::size_t size;
    std::size_t from_initial_size;  // monotonic_buffer_resource(size, upstream)
    std::size_t from_buffer;        // monotonic_buffer_resource(buffer, size, upstream)
  };
  // An initial size that is already a power of two stays: 1024 gives 1024. A caller's buffer
  // counts as the first buffer, so the next one must be larger: 1024 gives 2048, while 1000 gives
  // 1024. The least result is the largest alignment in the first case and 256 in the second, which
  // is why 100 gives 256 and not 128.
  const row rows[] = {{0, align, 256},    {1, align, 256},    {8, align, 256},   {9, 16, 256},
                      {100, 128, 256},    {128, 128, 256},    {129, 256, 256},   {1000, 1024, 1024},
                      {1024, 1024, 2048}, {1025, 2048, 2048}, {4096, 4096, 8192}};
  static char buffer[8192];
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    monotonic_buffer_resource a(r.size, pmr::null_memory_resource());
    EXPECT_EQ(a.next_buffer_size(), r.from_initial_size);
    monotonic_buffer_resource b(buffer, r.size, pmr::null_memory_resource());
    EXPECT_EQ(b.next_buffer_size(), r.from_buffer);
    EXPECT_EQ(b.current_buffer(), buffer);
  }
  // Sizes above half the address space are kept as they are, or saturate.
  const std::size_t huge = std::size_t(-1) / 2 + 2;
  // With 64 bits huge is 2^63 + 1. The next power of two would be 2^64, which size_t cannot hold,
  // so the initial size stays unrounded and the size after a caller's buffer stops at the maximum.
  EXPECT_EQ(monotonic_buffer_resource(huge, pmr::null_memory_resource()).next_buffer_size(), huge);
  EXPECT_EQ(monotonic_buffer_resource(buffer, huge, pmr::null_memory_resource()).next_buffer_size(),
            std::size_t(-1));
}

// Sizes with bits above the low 32 round to their own powers of two. A bit scan narrower than
// size_t sees only the low half (a scan of long does on 64-bit Windows, where long has 32 bits):
// 2^32 + 8 would round up to 2^35, 2^32 + 2^31 to 2^63.
TEST(monotonic, sizes_with_bits_above_32_round_to_their_own_powers_of_two) {
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "size_t has 32 bits here";
  // The shift is done in 64 bits because this line is compiled for 32-bit targets too, where
  // shifting a size_t by 32 would be undefined.
  const std::size_t g = static_cast<std::size_t>(std::uint64_t{1} << 32);
  struct row {
    std::size_t size;
    std::size_t from_initial_size;  // monotonic_buffer_resource(size, upstream), a request of size
    std::size_t from_buffer;        // monotonic_buffer_resource(buffer, size, upstream)
  };
  // With g = 2^32, the first two sizes lie between g and 2g and give 2g. The exact power 2g stays
  // as an initial size but gives 4g after a buffer. The last two rows sit one below and one above
  // 2^40.
  const row rows[] = {{g + 8, 2 * g, 2 * g},
                      {g + g / 2, 2 * g, 2 * g},
                      {2 * g, 2 * g, 4 * g},
                      {(g << 8) - 1, g << 8, g << 8},
                      {(g << 8) + 1, g << 9, g << 9}};
  static char buffer[8];  // the resource only keeps its address and size: nothing is taken from it
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    EXPECT_EQ(monotonic_buffer_resource(r.size, pmr::null_memory_resource()).next_buffer_size(),
              r.from_initial_size);
    EXPECT_EQ(monotonic_buffer_resource(buffer, r.size, pmr::null_memory_resource()).next_buffer_size(),
              r.from_buffer);
    counting_resource up;
    // Larger requests are recorded in refused, not in calls, and throw before memory is taken, so
    // buffers of many gigabytes can be checked on any machine. The request for g + 8 must ask for
    // 2g plus the header.
    up.refuse_above = 1024;
    monotonic_buffer_resource m(&up);
    EXPECT_THROW(m.allocate(r.size, 1), std::bad_alloc);
    EXPECT_EQ(up.refused, std::vector<std::size_t>{r.from_initial_size + header});
  }
}

TEST(monotonic, caller_buffer_is_used_first_and_never_given_back) {
  struct row {
    std::size_t buffer_size;
    std::size_t next;
  };
  for (const row& r : {row{100, 256}, row{1024, 2048}}) {
    SCOPED_TRACE(r.buffer_size);
    alignas(16) static char buffer[1024];
    counting_resource up;
    {
      monotonic_buffer_resource m(buffer, r.buffer_size, &up);
      EXPECT_EQ(m.next_buffer_size(), r.next);
      EXPECT_EQ(m.remaining_storage(), r.buffer_size);
      // The first request leaves one byte and the second takes it, so the buffer is used to its
      // last byte before upstream is asked.
      char* first = static_cast<char*>(m.allocate(r.buffer_size - 1, 1));
      EXPECT_EQ(first, buffer);
      EXPECT_EQ(m.allocate(1, 1), buffer + r.buffer_size - 1);
      EXPECT_TRUE(up.calls.empty());
      m.allocate(1, 1);
      EXPECT_EQ(up.calls, std::vector<call>{alloc(r.next + header)});
      EXPECT_EQ(m.next_buffer_size(), 2 * r.next);
      m.release();
      EXPECT_EQ(m.current_buffer(), nullptr);  // the caller's buffer is forgotten
      EXPECT_EQ(m.next_buffer_size(), 128u);
      m.allocate(1, 1);
    }
    EXPECT_EQ(up.calls, (std::vector<call>{alloc(r.next + header), dealloc(r.next + header),
                                           alloc(128 + header), dealloc(128 + header)}));
  }
}

TEST(monotonic, remaining_storage_counts_the_padding) {
  alignas(16) static char buffer[32];
  // The ten free bytes are at offsets 3 to 12 of a 16-aligned buffer. Alignment 4 moves the start
  // to 4 and leaves 9; alignment 8 moves it to 8 and leaves 5. Alignment 16 would need 13 bytes of
  // padding, more than there are, so nothing remains, yet the padding is still reported.
  monotonic_buffer_resource m(buffer + 3, 10, pmr::null_memory_resource());
  struct row {
    std::size_t alignment, remaining, padding;
  };
  for (const row& r : {row{1, 10, 0}, row{2, 9, 1}, row{4, 9, 1}, row{8, 5, 5}, row{16, 0, 13}}) {
    SCOPED_TRACE(r.alignment);
    std::size_t padding = 99;
    EXPECT_EQ(m.remaining_storage(r.alignment, padding), r.remaining);
    EXPECT_EQ(padding, r.padding);
    EXPECT_EQ(m.remaining_storage(r.alignment), r.remaining);
  }
  // An 8-aligned request of 5 bytes takes the padding and the rest.
  EXPECT_EQ(m.allocate(5, 8), buffer + 8);
  EXPECT_EQ(m.remaining_storage(1), 0u);
}

TEST(monotonic, requests_are_aligned_up_to_the_largest_alignment) {
  counting_resource up;
  monotonic_buffer_resource m(&up);
  // The single byte leaves the position at offset 1, so later requests need padding. With a
  // largest alignment of 16 the blocks start at offsets 1, 4, 8, 16 and 32, all inside the first
  // 128 bytes, hence one upstream call.
  m.allocate(1, 1);
  for (std::size_t alignment = 1; alignment <= align; alignment *= 2) {
    SCOPED_TRACE(alignment);
    void* p = m.allocate(3, alignment);
    EXPECT_TRUE(aligned(p, alignment));
  }
  EXPECT_EQ(up.calls.size(), 1u);
}

TEST(monotonic, alignment_above_the_largest_throws_without_upstream) {
  counting_resource up;
  monotonic_buffer_resource m(&up);
  EXPECT_THROW(m.allocate(1, 2 * align), std::bad_alloc);
  EXPECT_THROW(m.allocate(1, 4096), std::bad_alloc);
  EXPECT_TRUE(up.calls.empty());
  EXPECT_EQ(m.next_buffer_size(), 128u);
}

TEST(monotonic, request_that_cannot_carry_its_header_throws) {
  counting_resource up;
  monotonic_buffer_resource m(&up);
  // This is the smallest size whose sum with the header wraps, to exactly 0. Passed on unchecked,
  // it would ask upstream for far too small a block.
  EXPECT_THROW(m.allocate(std::size_t(-1) - header + 1, 1), std::bad_alloc);
  EXPECT_THROW(m.allocate(std::size_t(-1), 1), std::bad_alloc);
  EXPECT_TRUE(up.calls.empty());
}

TEST(monotonic, zero_bytes_from_a_fresh_resource_is_not_null) {
  counting_resource up;
  monotonic_buffer_resource m(&up);
  // No buffer exists yet, so even an empty request has to obtain one to have an address to return.
  void* p = m.allocate(0, 1);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(up.calls, std::vector<call>{alloc(128 + header)});
}

// A padding larger than what is left is not taken, even for zero bytes: the resource moves to a
// new buffer instead of running past the end of the current one.
TEST(monotonic, padding_beyond_the_buffer_takes_a_new_buffer) {
  alignas(16) static char buffer[16];
  counting_resource up;
  // The two free bytes start at offset 3, and the next multiple of 8 is five bytes away.
  monotonic_buffer_resource m(buffer + 3, 2, &up);
  void* p = m.allocate(0, 8);
  EXPECT_TRUE(aligned(p, 8));
  EXPECT_FALSE(p >= buffer && p < buffer + 16);
  EXPECT_EQ(up.calls, std::vector<call>{alloc(256 + header)});
  EXPECT_EQ(m.remaining_storage(1), 256u);
}

TEST(monotonic, deallocate_does_nothing) {
  counting_resource up;
  monotonic_buffer_resource m(&up);
  void* p = m.allocate(16, 8);
  const std::size_t left = m.remaining_storage(1);
  m.deallocate(p, 16, 8);
  EXPECT_EQ(m.remaining_storage(1), left);
  EXPECT_EQ(up.calls.size(), 1u);
}

TEST(monotonic, release_returns_every_block_and_restarts_at_128) {
  counting_resource up;
  // 5000 rounds up to 8192, which holds the request for 6000 and leaves 2192. The request for 9000
  // does not fit there and takes the next size, 16384.
  monotonic_buffer_resource m(5000, &up);
  m.allocate(6000, 1);
  m.allocate(9000, 1);
  EXPECT_EQ(up.calls, (std::vector<call>{alloc(8192 + header), alloc(16384 + header)}));
  up.forget_calls();
  m.release();
  EXPECT_EQ(up.calls, (std::vector<call>{dealloc(16384 + header), dealloc(8192 + header)}));
  EXPECT_EQ(up.live_blocks(), 0u);
  // The restart uses the default size, not the 5000 given to the constructor.
  EXPECT_EQ(m.next_buffer_size(), 128u);
  EXPECT_EQ(m.remaining_storage(), 0u);
  up.forget_calls();
  m.allocate(1, 1);
  EXPECT_EQ(up.calls, std::vector<call>{alloc(128 + header)});
}

TEST(monotonic, upstream_defaults_to_the_default_resource) {
  counting_resource up;
  pmr::memory_resource* previous = pmr::set_default_resource(&up);
  {
    monotonic_buffer_resource m;
    // A null upstream stands for the default resource. The inner scope ends both resources while
    // up is alive, because the destructor of m gives its block back to it.
    monotonic_buffer_resource n(nullptr);
    EXPECT_EQ(m.upstream_resource(), &up);
    EXPECT_EQ(n.upstream_resource(), &up);
    m.allocate(1, 1);
    EXPECT_EQ(up.calls, std::vector<call>{alloc(128 + header)});
    if (word == 4) {
      EXPECT_EQ(up.calls[0], alloc(136, 8));
    }
    EXPECT_EQ(m.next_buffer_size(), 256u);
  }
  pmr::set_default_resource(previous);
}

TEST(monotonic, equal_only_to_itself) {
  // Both have the same type and the same default upstream and are still unequal: only identity
  // counts.
  monotonic_buffer_resource a, b;
  EXPECT_TRUE(a.is_equal(a));
  EXPECT_FALSE(a.is_equal(b));
  EXPECT_FALSE(a.is_equal(*pmr::new_delete_resource()));
}

}  // namespace
