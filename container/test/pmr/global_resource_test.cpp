// The new-delete, null and default resources.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "counting_resource.hpp"
#include "zorvic/container/pmr/global_resource.hpp"

namespace {

using namespace zorvic_test;

// The resource has one fixed address, so two calls compare equal as pointers. Alignments 1, 8 and
// the largest supported one are each served, and deallocation repeats the size and alignment of
// the request.
TEST(global_resource, new_delete_serves_and_takes_back) {
  pmr::memory_resource* r = pmr::new_delete_resource();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, pmr::new_delete_resource());
  for (std::size_t alignment : {std::size_t(1), std::size_t(8), align}) {
    SCOPED_TRACE(alignment);
    void* p = r->allocate(100, alignment);
    EXPECT_TRUE(aligned(p, alignment));
    std::memset(p, 0x5A, 100);
    r->deallocate(p, 100, alignment);
  }
  // Twice the largest alignment is refused with an exception, not served with a weaker alignment.
  EXPECT_THROW(r->allocate(8, 2 * align), std::bad_alloc);
}

TEST(global_resource, null_resource_refuses_every_allocation) {
  pmr::memory_resource* r = pmr::null_memory_resource();
  ASSERT_NE(r, nullptr);
  // Zero bytes is refused as well, so the size plays no part in the outcome.
  for (std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(1000)}) {
    SCOPED_TRACE(bytes);
    // A plain try block lets the exception's text be compared, which EXPECT_THROW would not do.
    try {
      r->allocate(bytes, 1);
      ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation");
    }
  }
  r->deallocate(nullptr, 0, 1);  // does nothing
}

TEST(global_resource, each_is_equal_only_to_itself) {
  pmr::memory_resource* nd = pmr::new_delete_resource();
  pmr::memory_resource* null = pmr::null_memory_resource();
  counting_resource other;
  EXPECT_TRUE(nd->is_equal(*nd));
  EXPECT_TRUE(null->is_equal(*null));
  EXPECT_FALSE(nd->is_equal(*null));
  EXPECT_FALSE(null->is_equal(*nd));
  EXPECT_FALSE(nd->is_equal(other));
  EXPECT_TRUE(*nd == *nd);
  EXPECT_TRUE(*nd != *null);
}

// Each set returns the resource it replaced, so the expected values form a chain: new-delete,
// mine, null resource. The last set passes nullptr, which puts new-delete back while mine is still
// alive.
TEST(global_resource, default_starts_as_new_delete_and_null_restores_it) {
  EXPECT_EQ(pmr::get_default_resource(), pmr::new_delete_resource());
  counting_resource mine;
  EXPECT_EQ(pmr::set_default_resource(&mine), pmr::new_delete_resource());
  EXPECT_EQ(pmr::get_default_resource(), &mine);
  EXPECT_EQ(pmr::set_default_resource(pmr::null_memory_resource()), &mine);
  EXPECT_EQ(pmr::set_default_resource(nullptr), pmr::null_memory_resource());
  EXPECT_EQ(pmr::get_default_resource(), pmr::new_delete_resource());
}

}  // namespace
