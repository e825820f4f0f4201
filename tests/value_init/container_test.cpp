/*
 * Takes memory resources, an allocator and container types through the three empty-brace forms,
 * then uses or inspects each object. The resources have to serve a small allocation, while the
 * other types are compared with their empty or default state.
 */
#include <gtest/gtest.h>

#include "value_init.hpp"
#include "zorvic/container/in_place.hpp"
#include "zorvic/container/memchain.hpp"
#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/polymorphic_allocator.hpp"
#include "zorvic/container/pmr/pool_options.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

namespace pmr = zorvic::container::pmr;

TEST(container, classes_value_initialise_as_members) {
  value_init::each_form<pmr::monotonic_buffer_resource>([](auto& r) { EXPECT_NE(r.allocate(8), nullptr); });
  // The parameter is a non-const reference because allocating changes the resource. The block goes
  // back with the size it was requested with, 8, before the resource is destroyed.
  value_init::each_form<pmr::unsynchronized_pool_resource>([](auto& r) {
    void* p = r.allocate(8);
    r.deallocate(p, 8);
  });
  value_init::each_form<pmr::synchronized_pool_resource>([](auto& r) {
    void* p = r.allocate(8);
    r.deallocate(p, 8);
  });
  // The default resource is read inside the check, so the comparison is with the one in force at
  // that moment.
  value_init::each_form<pmr::polymorphic_allocator<int>>(
      [](const auto& a) { EXPECT_EQ(a.resource(), pmr::get_default_resource()); });
  value_init::each_form<pmr::pool_options>([](const auto& o) { EXPECT_EQ(o.max_blocks_per_chunk, 0u); });
  value_init::each_form<pmr::vector<int>>([](const auto& v) { EXPECT_TRUE(v.empty()); });
  value_init::each_form<zorvic::container::memchain>([](const auto& c) { EXPECT_EQ(c.begin(), c.end()); });
  value_init::each_form<zorvic::container::allocation>([](const auto& a) { EXPECT_EQ(a.memory, nullptr); });
}

}  // namespace
