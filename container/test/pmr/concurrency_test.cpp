// The synchronized pool shared by threads, its lock's first-use race, and the default resource
// set and read from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "zorvic/container/allocator.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"

namespace {

namespace pmr = zorvic::container::pmr;

// A block handed between threads: its header names its size and a seed that fills the rest.
struct header {
  std::size_t bytes;
  std::uint32_t seed;
};

void fill(void* p, std::size_t bytes, std::uint32_t seed) {
  auto* h = static_cast<header*>(p);
  h->bytes = bytes;
  h->seed = seed;
  auto* c = static_cast<unsigned char*>(p);
  for (std::size_t i = sizeof(header); i < bytes; ++i) c[i] = static_cast<unsigned char>(seed + i);
}
bool intact(const void* p) {
  const auto* h = static_cast<const header*>(p);
  const auto* c = static_cast<const unsigned char*>(p);
  for (std::size_t i = sizeof(header); i < h->bytes; ++i)
    if (c[i] != static_cast<unsigned char>(h->seed + i)) return false;
  return true;
}

// Eight threads allocate blocks of 16..6000 bytes (pooled and oversized), keep some, and pass the
// others through a shared queue; every thread frees what it takes from the queue, so blocks are
// freed by other threads than the ones that allocated them.
TEST(synchronized_pool_concurrency, cross_thread_frees_through_a_shared_queue) {
  pmr::synchronized_pool_resource pool(pmr::pool_options{8, 4096}, pmr::new_delete_resource());
  std::mutex queue_mutex;
  std::deque<void*> queue;
  std::atomic<bool> failed{false};
  constexpr int threads = 8, rounds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<std::uint32_t>(t + 1));
      std::vector<void*> own;
      for (int i = 0; i < rounds; ++i) {
        const std::size_t bytes = 16 + rng() % (rng() % 8 == 0 ? 6000 : 500);
        void* p = pool.allocate(bytes, 8);
        fill(p, bytes, rng());
        if (rng() % 2 == 0) {
          std::lock_guard<std::mutex> lock(queue_mutex);
          queue.push_back(p);
        } else {
          own.push_back(p);
        }
        if (own.size() > 64) {
          void* q = own[rng() % own.size()];
          own.erase(std::find(own.begin(), own.end(), q));
          if (!intact(q)) failed = true;
          pool.deallocate(q, static_cast<header*>(q)->bytes, 8);
        }
        void* taken = nullptr;
        {
          std::lock_guard<std::mutex> lock(queue_mutex);
          if (queue.size() > 16) {
            taken = queue.front();
            queue.pop_front();
          }
        }
        if (taken != nullptr) {
          if (!intact(taken)) failed = true;
          pool.deallocate(taken, static_cast<header*>(taken)->bytes, 8);
        }
      }
      for (void* q : own) {
        if (!intact(q)) failed = true;
        pool.deallocate(q, static_cast<header*>(q)->bytes, 8);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (void* q : queue) {
    EXPECT_TRUE(intact(q));
    pool.deallocate(q, static_cast<header*>(q)->bytes, 8);
  }
  EXPECT_FALSE(failed.load());
}

// Two threads make the first allocation at once: afterwards the resource holds one lock (one
// block of the allocator's heap), and destruction gives it back.
TEST(synchronized_pool_concurrency, racing_first_allocations_share_one_lock) {
  void* probe = zorvic::container::dlmalloc_sync_create();
  const std::size_t with_probe = zorvic::container::dlmalloc_in_use_memory();
  zorvic::container::dlmalloc_sync_destroy(probe);
  const std::size_t base = zorvic::container::dlmalloc_in_use_memory();
  const std::size_t lock_size = with_probe - base;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    {
      pmr::synchronized_pool_resource pool(pmr::new_delete_resource());
      std::atomic<int> ready{0};
      void* got[2] = {};
      auto first = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        got[i] = pool.allocate(8, 8);
      };
      std::thread a(first, 0), b(first, 1);
      a.join();
      b.join();
      EXPECT_NE(got[0], got[1]);
      EXPECT_EQ(zorvic::container::dlmalloc_in_use_memory(), base + lock_size);
      pool.deallocate(got[0], 8, 8);
      pool.deallocate(got[1], 8, 8);
      EXPECT_EQ(pool.pool_cached_blocks(0), 3u);  // chunks of 1 and 2 blocks
    }
    EXPECT_EQ(zorvic::container::dlmalloc_in_use_memory(), base);
  }
}

// Any thread may set and read the default; every read sees one of the resources set.
TEST(default_resource_concurrency, set_and_get_from_many_threads) {
  pmr::memory_resource* const choices[] = {pmr::new_delete_resource(), pmr::null_memory_resource()};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        pmr::memory_resource* previous = pmr::set_default_resource(choices[(t + i) % 2]);
        if (previous != choices[0] && previous != choices[1]) failed = true;
        pmr::memory_resource* now = pmr::get_default_resource();
        if (now != choices[0] && now != choices[1]) failed = true;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  pmr::set_default_resource(nullptr);
  EXPECT_FALSE(failed.load());
}

}  // namespace
