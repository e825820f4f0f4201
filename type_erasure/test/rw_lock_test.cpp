// White-box: the registry's reader-writer lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "detail/rw_lock.hpp"

namespace {

using zorvic::type_erasure::detail::exclusive_guard;
using zorvic::type_erasure::detail::rw_lock;
using zorvic::type_erasure::detail::shared_guard;

#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
constexpr int scale = 1;
#else
constexpr int scale = 10;
#endif

TEST(rw_lock, readers_hold_it_together) {
  rw_lock lock;
  constexpr int readers = 6;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < readers; ++t) {
    pool.emplace_back([&] {
      shared_guard g(lock);
      const int now = inside.fetch_add(1) + 1;
      int m = most.load();
      while (now > m && !most.compare_exchange_weak(m, now)) {
      }
      // Stay until everyone is in (or long enough to tell that they cannot be).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (inside.load() != readers && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(most.load(), readers);
}

TEST(rw_lock, a_writer_is_alone) {
  rw_lock lock;
  long a = 0, b = 0;  // plain: written under the exclusive lock, read under the shared one
  std::atomic<int> torn{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 3; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < 2000 * scale; ++i) {
        exclusive_guard g(lock);
        ++a;
        ++b;
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < 4000 * scale; ++i) {
        shared_guard g(lock);
        if (a != b) torn.fetch_add(1);
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(a, 3 * 2000 * scale);
  EXPECT_EQ(b, a);
  EXPECT_EQ(torn.load(), 0);
}

TEST(rw_lock, writer_waits_for_readers_inside_and_readers_for_the_writer) {
  rw_lock lock;
  std::atomic<int> step{0};
  lock.lock_shared();
  std::thread writer([&] {
    step.store(1);
    exclusive_guard g(lock);
    step.store(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    step.store(3);
  });
  while (step.load() != 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(step.load(), 1);  // still held back by this reader
  lock.unlock_shared();
  while (step.load() < 2) std::this_thread::yield();
  {
    shared_guard g(lock);  // waits for the writer
    EXPECT_EQ(step.load(), 3);
  }
  writer.join();
}

TEST(rw_lock, a_stream_of_writers_does_not_starve_readers) {
  rw_lock lock;
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&] {
      while (!stop.load()) {
        exclusive_guard g(lock);
        writes.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  // The stream of writers is running before the readers start (on a loaded machine the readers
  // could otherwise finish before a writer is first scheduled).
  while (writes.load() == 0) std::this_thread::yield();
  // The readers finish their fixed work although writers never pause; each keeps reading until
  // it has also seen a writer get in meanwhile (or a generous deadline passes), so a writer
  // starved by the readers shows too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> readers;
  std::atomic<long> reads{0};
  std::atomic<int> saw_a_write{0};
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      const long writes_before = writes.load();
      for (int i = 0; i < 2000 * scale; ++i) {
        shared_guard g(lock);
        reads.fetch_add(1, std::memory_order_relaxed);
      }
      while (writes.load() == writes_before && std::chrono::steady_clock::now() < deadline) {
        shared_guard g(lock);
      }
      if (writes.load() != writes_before) saw_a_write.fetch_add(1);
    });
  }
  for (auto& th : readers) th.join();
  stop.store(true);
  for (auto& th : writers) th.join();
  EXPECT_EQ(reads.load(), 3L * 2000 * scale);
  EXPECT_EQ(saw_a_write.load(), 3);  // and the writers were not starved either
}

}  // namespace
