// The stack traits of the execution-context library, and their once-fetched page size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

#include "detail/os.hpp"
#include "system_page_size.hpp"
#include "zorvic/context/stack_traits.hpp"

namespace {

using zorvic::context::stack_traits;
namespace os = zorvic::context::detail::os;

TEST(stack_traits, constants) {
  EXPECT_TRUE(stack_traits::is_unbounded());
  EXPECT_EQ(stack_traits::default_size(), 131072u);
  EXPECT_EQ(stack_traits::minimum_size(), 4096u);
  // Still the constant, although stacks are reported unbounded.
  EXPECT_EQ(stack_traits::maximum_size(), 1073741824u);
  EXPECT_TRUE(std::is_empty<stack_traits>::value);
  stack_traits a, b;
  EXPECT_EQ(&(a = b), &a);
}

TEST(stack_traits, page_size_is_the_systems) {
  EXPECT_EQ(stack_traits::page_size(), system_page_size());
  EXPECT_EQ(stack_traits::page_size(), stack_traits::page_size());
}

std::atomic<int> page_size_calls{0};

// ctest runs every test in its own process, so this one sees the cache still empty.
TEST(stack_traits, racing_first_calls_ask_the_system_once) {
  const os::calls saved = os::current;
  os::current.page_size = []() noexcept -> std::size_t {
    ++page_size_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the others arrive
    return 8192;
  };
  constexpr int threads = 6;
  std::vector<std::size_t> seen(threads, 0);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back([&, i] { seen[i] = stack_traits::page_size(); });
  for (auto& t : pool) t.join();
  os::current = saved;
  if (page_size_calls.load() == 0) GTEST_SKIP() << "the cache was filled by an earlier test";
  EXPECT_EQ(page_size_calls.load(), 1);
  for (int i = 0; i < threads; ++i) EXPECT_EQ(seen[i], 8192u) << "thread " << i;
  EXPECT_EQ(stack_traits::page_size(), 8192u);
  EXPECT_EQ(page_size_calls.load(), 1);
}

}  // namespace
