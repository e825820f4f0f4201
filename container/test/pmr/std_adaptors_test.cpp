// Both adaptors: a zorvic resource serving std::pmr containers, a std::pmr resource serving zorvic
// containers, and the two round trips.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <vector>

#include "counting_resource.hpp"
#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/std_adaptors.hpp"

namespace {

using namespace zorvic_test;

const char long_text[] = "a string far too long for the small-string buffer of any library";

TEST(std_adaptors, zorvic_resource_serves_std_pmr_containers) {
  counting_resource up;
  {
    pmr::to_std_resource_adaptor bridge(&up);
    std::pmr::vector<std::pmr::string> v(&bridge);
    for (int i = 0; i < 20; ++i) v.emplace_back(long_text);
    EXPECT_EQ(v[0].get_allocator().resource(), &bridge);
    // Twenty string buffers alone would only equal 20; the vector's own buffer, also taken through
    // the bridge, tips the count over.
    EXPECT_GT(up.live_blocks(), 20u);
  }
  EXPECT_EQ(up.live_blocks(), 0u);
}

TEST(std_adaptors, std_pmr_resource_serves_zorvic_containers) {
  std::pmr::monotonic_buffer_resource arena;
  pmr::from_std_resource_adaptor bridge(&arena);
  pmr::map<int, pmr::string> m(&bridge);
  for (int i = 0; i < 20; ++i) m.emplace(i, long_text);
  EXPECT_EQ(m[3], long_text);
  // The strings see the bridge as their resource, not the arena behind it: a container hands its
  // resource on in the same way when that is an adaptor.
  EXPECT_EQ(m[3].get_allocator().resource(), &bridge);
}

TEST(std_adaptors, round_trips_reach_the_original_resource) {
  counting_resource up;
  {
    pmr::to_std_resource_adaptor to(&up);
    pmr::from_std_resource_adaptor back(&to);
    pmr::vector<int> v(&back);
    v.assign(100, 1);
    // The request goes from `back` through `to` to `up` with size and alignment unchanged.
    EXPECT_EQ(up.calls.back(), alloc(100 * sizeof(int), alignof(int)));
    std::pmr::unsynchronized_pool_resource std_pool(&to);
    // Memory now flows from `up` through `to`, the std pool and over_pool into the list. The
    // objects die in reverse order, so the list returns its blocks before the pool returns its
    // chunks.
    pmr::from_std_resource_adaptor over_pool(&std_pool);
    pmr::list<pmr::string> l(&over_pool);
    for (int i = 0; i < 50; ++i) l.emplace_back(long_text);
  }
  EXPECT_EQ(up.live_blocks(), 0u);
}

TEST(std_adaptors, equal_when_the_presented_resources_are) {
  counting_resource a, b;
  pmr::to_std_resource_adaptor ta1(&a), ta2(&a), tb(&b);
  // Two distinct bridges over one resource are interchangeable, since memory from either comes
  // from there and can go back through the other.
  EXPECT_TRUE(ta1.is_equal(ta2));
  EXPECT_FALSE(ta1.is_equal(tb));
  EXPECT_FALSE(ta1.is_equal(*std::pmr::new_delete_resource()));
  std::pmr::monotonic_buffer_resource s1, s2;
  pmr::from_std_resource_adaptor fa1(&s1), fa2(&s1), fb(&s2);
  EXPECT_TRUE(fa1.is_equal(fa2));
  EXPECT_FALSE(fa1.is_equal(fb));
  EXPECT_FALSE(fa1.is_equal(a));
}

}  // namespace
