// The registry's reader-writer lock on Windows: three semaphores per lock, closed with it; waiting
// readers and writers leak no handle and no release of a semaphore is lost.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "detail/rw_lock.hpp"
#include "handle_census.hpp"

namespace {

using zorvic::type_erasure::detail::exclusive_guard;
using zorvic::type_erasure::detail::rw_lock;
using zorvic::type_erasure::detail::shared_guard;

using zorvic_test::handle_census;
using zorvic_test::resident_threads;

TEST(win32_rw_lock, holds_its_semaphores_while_it_lives) {
  const handle_census before = handle_census::take();
  {
    rw_lock lock;
    const handle_census one = handle_census::take();
    EXPECT_TRUE(one != before);
    if (before.count != 0) {
      EXPECT_EQ(one.count, before.count + 3);
    }
    {
      rw_lock second;
      EXPECT_TRUE(handle_census::take() != one);
    }
    EXPECT_TRUE(handle_census::take() == one);
  }
  EXPECT_TRUE(handle_census::take() == before);
}

// Two writers and three readers at once on resident threads; returns the value the writers
// counted up to, or -1 when a reader saw a writer's half-done update.
long contend(rw_lock& lock, resident_threads& threads) {
  long value = 0;
  std::atomic<bool> torn{false};
  threads.start([&](int index) {
    if (index < 2) {
      for (int i = 0; i < 3000; ++i) {
        exclusive_guard g(lock);
        ++value;
        ++value;
      }
    } else {
      for (int i = 0; i < 6000; ++i) {
        shared_guard g(lock);
        if (value % 2 != 0) torn = true;
      }
    }
  });
  threads.finish();
  return torn ? -1 : value;
}

TEST(win32_rw_lock, readers_and_writers_under_contention_leave_no_handle_behind) {
  resident_threads threads(5);
  {  // the first use on a thread sets up its thread-local stripe index, for good
    rw_lock warm_up;
    contend(warm_up, threads);
  }
  const handle_census before = handle_census::take();
  {
    rw_lock lock;
    const handle_census idle = handle_census::take();
    EXPECT_EQ(contend(lock, threads), 12000);
    EXPECT_TRUE(handle_census::take() == idle);
  }
  EXPECT_TRUE(handle_census::take() == before);
}

}  // namespace
