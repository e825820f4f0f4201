// The Windows build's condition table: pure lookup, tested on every platform.
#include <gtest/gtest.h>

#include "detail/system_condition.hpp"
#include "detail/win32/socket_errno.hpp"

namespace {

using zorvic::system::detail::map_system_error;
namespace se = zorvic::system::detail::socket_errno;

// Expected values are plain numbers or socket_errno constants, not the host's errno macros, so the
// results are the same on every platform. Several Windows numbers may share one result: 2 and 3
// both give 2.
TEST(win32_condition_table, maps_listed_numbers_to_generic_values) {
  struct {
    int windows;
    int generic;
  } const cases[] = {
      {0, 0},
      {2, 2},
      {3, 2},
      {10004, 4},
      {25, 5},
      {1013, 5},
      {10009, 9},
      {21, 11},
      {1237, 11},
      {8, 12},
      {14, 12},
      {5, 13},
      {998, 13},
      {10013, 13},
      {10014, 14},
      {2404, 16},
      {80, 17},
      {183, 17},
      {17, 18},
      {55, 19},
      {6, 22},
      {267, 22},
      {10022, 22},
      {4, 24},
      {10024, 24},
      {112, 28},
      {111, 38},
      {10063, 38},
      {212, 39},
      {1, 40},
      {145, 41},
      {10047, se::eafnosupport},
      {10048, se::eaddrinuse},
      {10053, se::econnaborted},
      {995, se::ecanceled},
      {10036, se::einprogress},
      {10035, se::ewouldblock},
      {10043, se::eprotonosupport},
      {10060, se::etimedout},
      {10041, se::eprototype},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    const auto m = map_system_error(c.windows);
    // `generic` tells which category `value` belongs to; the number alone cannot, since 2 maps to
    // 2.
    EXPECT_TRUE(m.generic);
    EXPECT_EQ(m.value, c.generic);
  }
}

TEST(win32_condition_table, would_block_is_not_again) {
  EXPECT_EQ(map_system_error(10035).value, se::ewouldblock);
  // If these two values were equal, 10035 and 21 would give the same condition.
  EXPECT_NE(se::ewouldblock, 11);
  EXPECT_EQ(map_system_error(21).value, 11);
}

TEST(win32_condition_table, unlisted_numbers_stay_system_values) {
  // Includes close neighbours of listed numbers (1014 beside 1013, 10046 beside 10047) and -10035,
  // the negative of a listed one, which a lookup ignoring the sign would accept.
  for (int ev : {7, 26, -1, -10035, 10000, 10001, 10046, 10062, 10064, 10066, 99999, 1014, 2402}) {
    SCOPED_TRACE(ev);
    const auto m = map_system_error(ev);
    EXPECT_FALSE(m.generic);
    EXPECT_EQ(m.value, ev);
  }
}

TEST(win32_condition_table, every_listed_number_maps_to_a_listed_generic_value) {
  int listed = 0;
  // Scans -10 to 10999; an entry outside that range would be neither checked nor counted.
  for (int ev = -10; ev < 11000; ++ev) {
    const auto m = map_system_error(ev);
    if (!m.generic) continue;
    ++listed;
    EXPECT_TRUE((m.value >= 0 && m.value < 100) || (m.value >= 9901 && m.value <= 9941) ||
                (m.value >= se::eaddrinuse && m.value <= se::ewouldblock))
        << ev;
  }
  // Zero is counted too, as it maps to generic 0. Adding or removing an entry within the scanned
  // range changes this total, even when no other test names that entry.
  EXPECT_EQ(listed, 75);
}

}  // namespace
