// The handler mutexes on Windows: the event is a kernel event, made once a thread has to wait and
// closed with its mutex; contention leaks no handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "detail/mutex.hpp"
#include "handle_census.hpp"

namespace {

using zorvic::contract::detail::lock_guard;
using zorvic::contract::detail::mutex;
using zorvic_test::handle_census;
using zorvic_test::resident_threads;

// Holds `m` while a resident thread has to wait for it, so that the mutex makes its event.
void contend(mutex& m, resident_threads& other) {
  std::atomic<bool> waiting{false};
  m.lock();
  other.start([&](int) {
    waiting = true;
    lock_guard g(m);
  });
  while (!waiting) std::this_thread::yield();
  ::Sleep(20);  // the other thread is blocked on the event by now
  m.unlock();
  other.finish();
}

TEST(win32_mutex, an_uncontended_mutex_holds_no_handle) {
  const handle_census before = handle_census::take();
  {
    mutex m;
    for (int i = 0; i < 100; ++i) lock_guard g(m);
    EXPECT_TRUE(handle_census::take() == before);
  }
  EXPECT_TRUE(handle_census::take() == before);
}

TEST(win32_mutex, a_contended_mutex_makes_one_event_and_closes_it) {
  resident_threads other(1);
  const handle_census before = handle_census::take();
  {
    mutex m;
    contend(m, other);
    const handle_census with_event = handle_census::take();
    EXPECT_TRUE(with_event != before);
    for (int i = 0; i < 5; ++i) contend(m, other);
    EXPECT_TRUE(handle_census::take() == with_event);  // the event is made once
  }
  EXPECT_TRUE(handle_census::take() == before);
}

TEST(win32_mutex, many_threads_leave_no_handle_behind) {
  resident_threads workers(4);
  auto count_under = [&workers](mutex& m) {
    long counter = 0;
    workers.start([&](int) {
      for (int i = 0; i < 20000; ++i) {
        lock_guard g(m);
        ++counter;
      }
    });
    workers.finish();
    return counter;
  };
  {  // whatever the runtime sets up once per thread is set up here
    mutex warm_up;
    count_under(warm_up);
  }
  const handle_census before = handle_census::take();
  {
    mutex m;
    EXPECT_EQ(count_under(m), 80000);
  }
  EXPECT_TRUE(handle_census::take() == before);
}

}  // namespace
