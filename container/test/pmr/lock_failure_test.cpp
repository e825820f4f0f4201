// A synchronized pool whose lock cannot be made: the allocation throws std::bad_alloc and changes
// nothing, and a later one makes the lock and succeeds. The lock is a block of the allocator's
// heap; in a fresh process the heap holds no memory yet, so failing the system seam fails it.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "counting_resource.hpp"
#include "detail/os.hpp"
#include "zorvic/container/allocator.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"

namespace {

using namespace zorvic_test;
namespace os = zorvic::container::detail::os;

TEST(synchronized_pool_lock, creation_failure_throws_and_a_later_allocation_succeeds) {
  if (zorvic::container::dlmalloc_footprint() != 0) GTEST_SKIP() << "needs a process of its own";
  counting_resource up;
  pmr::synchronized_pool_resource pool(&up);
  const os::calls saved = os::current;
  os::current.map_region = [](std::size_t, os::placement) noexcept -> void* { return nullptr; };
  try {
    pool.allocate(8, 1);
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  os::current = saved;
  EXPECT_TRUE(up.calls.empty());
  pool.release();  // still nothing to give back
  void* p = pool.allocate(8, 1);
  EXPECT_EQ(up.calls, (std::vector<call>{alloc(10 * pool_entry), alloc(8 + header)}));
  pool.deallocate(p, 8, 1);
}

}  // namespace
