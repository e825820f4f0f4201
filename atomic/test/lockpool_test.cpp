// The lock pool: lock selection, exclusion between threads, and the fences.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "detail/pool.hpp"
#include "zorvic/atomic/detail/lockpool.hpp"

namespace {

namespace ad = zorvic::atomics::detail;
using scoped_lock = ad::lockpool::scoped_lock;

const volatile void* address(std::uintptr_t a) { return reinterpret_cast<const volatile void*>(a); }

TEST(lockpool, slots_are_cache_lines_of_one_array) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&ad::pool[0]) % 64, 0u);
  EXPECT_EQ(sizeof(ad::pool), 41u * 64u);
  for (const auto& slot : ad::pool)
    EXPECT_EQ(__atomic_load_n(&slot.state, __ATOMIC_RELAXED), 0) << "free from load";
}

TEST(lockpool, address_modulo_41_selects_the_lock) {
  struct {
    std::uintptr_t address;
    std::size_t slot;
  } const cases[] = {
      {0, 0},  {1, 1},  {40, 40},          {41, 0},
      {42, 1}, {82, 0}, {0xFFFFFFFFu, 36},  // 4294967295 = 41 * 104755299 + 36
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ad::slot_index(address(c.address)), c.slot);
  }
  EXPECT_EQ(ad::slot_index(address(0)), ad::slot_index(address(41)));
  EXPECT_NE(ad::slot_index(address(0)), ad::slot_index(address(1)));
#if defined(ZORVIC_ARCH_X86_64) || defined(ZORVIC_ARCH_AARCH64)
  // The whole 64-bit address counts: 2^32 + 4 = 41 * 104755300 + 0.
  EXPECT_EQ(ad::slot_index(address((std::uintptr_t{1} << 32) + 4)), 0u);
#endif
}

TEST(lockpool, lock_byte_is_held_for_the_scope) {
  int object = 0;
  unsigned char* state = &ad::pool[ad::slot_index(&object)].state;
  {
    scoped_lock lock(&object);
    EXPECT_EQ(__atomic_load_n(state, __ATOMIC_RELAXED), 1);
  }
  EXPECT_EQ(__atomic_load_n(state, __ATOMIC_RELAXED), 0);
}

// Whether a thread taking the lock of `other` gets in within `wait` while `held` is locked.
bool enters_while_held(std::uintptr_t held, std::uintptr_t other, std::chrono::milliseconds wait) {
  std::atomic<bool> entered{false};
  std::thread waiter;
  {
    scoped_lock lock(address(held));
    waiter = std::thread([&entered, other] {
      scoped_lock l(address(other));
      entered = true;
    });
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!entered && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  const bool early = entered;
  waiter.join();
  EXPECT_TRUE(entered);  // released at the end of the scope: the waiter got in
  return early;
}

TEST(lockpool, shared_slot_excludes_a_distinct_slot_does_not) {
  // A waiter on the held slot must stay out for 50 ms; one on another slot gets in as soon as its
  // thread runs, which on a loaded machine may take longer than that, so it is given seconds.
  EXPECT_FALSE(enters_while_held(0, 41, std::chrono::milliseconds(50)));
  EXPECT_TRUE(enters_while_held(0, 1, std::chrono::milliseconds(10000)));
}

TEST(lockpool, two_threads_a_million_increments_each) {
#if defined(ZORVIC_HAS_TSAN)
  constexpr int per_thread = 200000;
#else
  constexpr int per_thread = 1000000;
#endif
  std::uint64_t counter = 0;
  auto work = [&counter] {
    for (int i = 0; i < per_thread; ++i) {
      scoped_lock lock(&counter);
      counter = counter + 1;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 2u * per_thread);
}

TEST(lockpool, many_threads_many_counters) {
  // Counters 8 bytes apart fall into different slots; some pairs of counters share one.
  std::vector<std::uint64_t> counters(100, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&counters, t] {
      for (int i = 0; i < 20000; ++i) {
        std::uint64_t& c = counters[static_cast<std::size_t>(i * 7 + t) % counters.size()];
        scoped_lock lock(&c);
        c = c + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  std::uint64_t total = 0;
  for (auto c : counters) total += c;
  EXPECT_EQ(total, 8u * 20000u);
}

// Store buffering: with a full fence between each thread's store and load, at least one thread
// sees the other's store.
TEST(lockpool, thread_fence_orders_store_before_load) {
  constexpr int rounds = 20000;
  std::atomic<int> x{0}, y{0}, go{0}, done{0};
  int r1 = 0, r2 = 0;
  int both_zero = 0;
  std::thread other([&] {
    for (int round = 1; round <= rounds; ++round) {
      while (go.load(std::memory_order_acquire) != round) {
      }
      y.store(1, std::memory_order_relaxed);
      ad::lockpool::thread_fence();
      r2 = x.load(std::memory_order_relaxed);
      done.store(round, std::memory_order_release);
    }
  });
  for (int round = 1; round <= rounds; ++round) {
    x.store(0, std::memory_order_relaxed);
    y.store(0, std::memory_order_relaxed);
    go.store(round, std::memory_order_release);
    x.store(1, std::memory_order_relaxed);
    ad::lockpool::thread_fence();
    r1 = y.load(std::memory_order_relaxed);
    while (done.load(std::memory_order_acquire) != round) {
    }
    if (r1 == 0 && r2 == 0) ++both_zero;
  }
  other.join();
  EXPECT_EQ(both_zero, 0);
  ad::lockpool::signal_fence();  // emits nothing; only its presence is checked here
}

}  // namespace
