// The coroutine library's own stack traits, and its own once-fetched page size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

#include "../../context/test/system_page_size.hpp"
#include "detail/os.hpp"  // the seam of this library's copy of the page-size cache
#include "zorvic/context/stack_traits.hpp"
#include "zorvic/coroutine/stack_traits.hpp"

namespace {

namespace os = zorvic::context::detail::os;
using zorvic::coroutines::stack_traits;

TEST(stack_traits, only_the_default_size_differs_from_the_context_librarys) {
  using other = zorvic::context::stack_traits;
  EXPECT_EQ(stack_traits::default_size(), 65536u);
  EXPECT_EQ(other::default_size(), 131072u);
  EXPECT_EQ(stack_traits::is_unbounded(), other::is_unbounded());
  EXPECT_TRUE(stack_traits::is_unbounded());
  EXPECT_EQ(stack_traits::minimum_size(), other::minimum_size());
  EXPECT_EQ(stack_traits::minimum_size(), 4096u);
  EXPECT_EQ(stack_traits::maximum_size(), other::maximum_size());
  EXPECT_EQ(stack_traits::maximum_size(), 1073741824u);
  EXPECT_EQ(stack_traits::page_size(), other::page_size());
  EXPECT_EQ(stack_traits::page_size(), system_page_size());
  EXPECT_TRUE(std::is_empty<stack_traits>::value);
  stack_traits a, b;
  EXPECT_EQ(&(a = b), &a);
}

std::atomic<int> calls{0};

// ctest runs each test in its own process: the caches are still empty here. The hook replaces
// only this library's system call; the execution-context library keeps its own cache.
TEST(stack_traits, each_library_asks_the_system_once) {
  const os::calls saved = os::current;
  os::current.page_size = []() noexcept -> std::size_t {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 16384;
  };
  constexpr int threads = 5;
  std::vector<std::size_t> seen(threads, 0);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back([&, i] { seen[i] = stack_traits::page_size(); });
  for (auto& t : pool) t.join();
  os::current = saved;
  if (calls.load() == 0) GTEST_SKIP() << "the cache was filled by an earlier test";
  EXPECT_EQ(calls.load(), 1);
  for (int i = 0; i < threads; ++i) EXPECT_EQ(seen[i], 16384u) << "thread " << i;
  // The other library's cache is its own: it has the real value.
  EXPECT_EQ(zorvic::context::stack_traits::page_size(), system_page_size());
  EXPECT_EQ(stack_traits::page_size(), 16384u);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
