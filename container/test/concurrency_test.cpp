// Several threads on the global heap at once, and the exported spin locks.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "detail/heap_state.hpp"
#include "detail/heap_walk.hpp"
#include "detail/os.hpp"
#include "detail/spin_lock.hpp"
#include "zorvic/config.hpp"
#include "zorvic/container/allocator.hpp"

namespace {

using namespace zorvic::container;
namespace d = zorvic::container::detail;

#if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
// Sanitizer builds run every memory access through extra checks, so they get a smaller count to
// keep the run time bearable.
constexpr int operations_per_thread = 20000;
#else
constexpr int operations_per_thread = 150000;
#endif
constexpr int threads = 4;

// Blocks handed from one thread to another: released by a thread that did not allocate them.
struct mailbox {
  // A slot is only ever changed by exchange, so each posted pointer leaves it exactly once and
  // whoever takes it out owns it and must free it. Null means nothing is posted.
  std::atomic<void*> slot[64] = {};
};

void fill(void* p, std::size_t n, unsigned char tag) { std::memset(p, tag, n); }
// With n at 0 nothing is read and the answer is true, which covers the zero-byte requests the
// first test makes.
bool intact(const void* p, std::size_t n, unsigned char tag) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != tag) return false;
  return true;
}

TEST(concurrency, threads_allocate_and_release_across_each_other) {
  // The final comparison is with this figure rather than with zero, so blocks already live in the
  // process do not disturb the test.
  const std::size_t in_use = dlmalloc_in_use_memory();
  mailbox box;
  std::atomic<int> corrupt{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Fixed seeds, different for each thread (1, 7920, 15839, 23758): a thread's draws repeat
      // from run to run, and only the interleaving varies.
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      // Here n is the number of tagged bytes, at most 64, and not the size requested.
      struct live {
        void* p;
        std::size_t n;
        unsigned char tag;
      };
      std::vector<live> mine;
      for (int op = 0; op < operations_per_thread; ++op) {
        const unsigned what = rng() % 100;
        // About half the operations allocate, 40 in 100 check and free, and 10 in 100 post. The
        // empty test also keeps the two branches below from taking a remainder by zero.
        if (what < 50 || mine.empty()) {
          // Most requests are 0 to 599 bytes. Draws such as 0, 17 and 34 add 20000, so 17 gives
          // 20000 to 20599 bytes.
          const std::size_t n = rng() % 600 + (what % 17 == 0 ? 20000 : 0);
          const unsigned char tag = static_cast<unsigned char>(rng());
          void* p = what % 23 == 0 ? dlmalloc_memalign(n, 64) : dlmalloc_malloc(n);
          if (p == nullptr) {
            // Failed allocations share the counter with damaged blocks, so the one check after the
            // joins covers both.
            corrupt.fetch_add(1);
            continue;
          }
          fill(p, n < 64 ? n : 64, tag);
          mine.push_back({p, n < 64 ? n : 64, tag});
        } else if (what < 90) {
          const std::size_t i = rng() % mine.size();
          // The tag must be read before the free: afterwards the heap may reuse the bytes or hand
          // them to another thread.
          if (!intact(mine[i].p, mine[i].n, mine[i].tag)) corrupt.fetch_add(1);
          dlmalloc_free(mine[i].p);
          // Overwriting the entry with the last one and popping removes it without shifting the
          // rest. If i is the last entry, the copy changes nothing.
          mine[i] = mine.back();
          mine.pop_back();
        } else {
          // Post one block, take whatever another thread posted.
          const std::size_t i = rng() % mine.size();
          // The block is written while this thread still owns it. After the exchange another
          // thread may free it at any moment, so its entry must also leave the vector.
          fill(mine[i].p, mine[i].n, 0xEE);
          void* old = box.slot[rng() % 64].exchange(mine[i].p);
          dlmalloc_free(old);
          mine[i] = mine.back();
          mine.pop_back();
        }
      }
      for (const live& l : mine) dlmalloc_free(l.p);
    });
  }
  for (std::thread& w : workers) w.join();
  // Up to 64 posted blocks are still in the mailbox once the workers are gone. Left there, they
  // would make the in-use comparison below fail.
  for (auto& s : box.slot) dlmalloc_free(s.exchange(nullptr));
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  EXPECT_EQ("", d::check_heap(d::global_heap));
}

// The extended operations hold the heap's lock for their whole run: threads growing, shrinking,
// allocating batches and releasing them (across threads, too) keep every block intact.
TEST(concurrency, threads_resize_and_batch_across_each_other) {
  const std::size_t in_use = dlmalloc_in_use_memory();
  std::atomic<int> corrupt{0};
  // One slot per thread, but not tied to it: every worker draws a slot at random, so a block may
  // be freed by any of them, its own poster included.
  std::atomic<void*> handover[threads] = {};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) * 31u + 5u);
      // Tags run from 1 to 4, one per thread, so bytes written by another worker show up as a
      // mismatch.
      const unsigned char tag = static_cast<unsigned char>(t + 1);
      for (int op = 0; op < operations_per_thread / 20; ++op) {
        std::size_t size = 16;
        void* p = dlmalloc_malloc(size);
        fill(p, size, tag);
        for (int g = 0; g < 6; ++g) {
          std::size_t received = 0;
          // Adding new_block lets the call fall back to a fresh block when the old one cannot
          // grow, so a null result counts as a failure. Six doublings take the block from 16 to
          // 1024 bytes.
          const unsigned what = rng() % 2 == 0 ? grow_forward | new_block : grow_backward | new_block;
          const zorvic_cont_command_ret_impl r =
              dlmalloc_allocation_command(what, 8, size * 2, size * 2, &received, p);
          if (r.memory == nullptr) {
            corrupt.fetch_add(1);
            break;
          }
          // An unexpanded result is a separate block: the contents are copied first, then the old
          // block is freed. An expanded one has absorbed p, so p must not be freed, and only a
          // changed start calls for moving the data.
          if (r.expanded == 0) {
            std::memcpy(r.memory, p, size);
            dlmalloc_free(p);
          } else if (r.memory != p) {
            // Backward growth puts the new start before p, and the old and new ranges may overlap,
            // which memcpy does not allow.
            std::memmove(r.memory, p, size);
          }
          p = r.memory;
          if (!intact(p, size, tag)) corrupt.fetch_add(1);
          size *= 2;
          // The whole doubled block is tagged again, so the next round checks that all of it
          // survives the resize.
          fill(p, size, tag);
        }
        std::size_t received = 0;
        // Only a successful shrink is checked, and only for the 16 bytes it must keep. After a
        // break above, p and size still describe the old block, so this and the free remain valid.
        if (dlmalloc_shrink(p, 16, size, &received, 1) == 1 && !intact(p, 16, tag)) corrupt.fetch_add(1);
        dlmalloc_free(p);

        // An empty chain has its last pointer aimed at its own root.
        zorvic_cont_memchain_impl chain = {0, nullptr, &chain.root};
        if (dlmalloc_multialloc_nodes(1 + rng() % 50, rng() % 100 + 8, 0, &chain) == 0) {
          corrupt.fetch_add(1);
          continue;
        }
        // Hand the chain's first block to another thread; release the rest at once.
        void* first = chain.root;
        // The link to the next block lies in the first block's own memory, so it is read before
        // the exchange gives that block away.
        chain.root = *static_cast<void**>(first);
        // If that was the only block, last must go back to the root, or it would keep referring to
        // a block now owned elsewhere.
        if (--chain.count == 0) chain.last = &chain.root;
        dlmalloc_free(handover[rng() % threads].exchange(first));
        dlmalloc_multidealloc(&chain);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (auto& h : handover) dlmalloc_free(h.exchange(nullptr));
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(dlmalloc_in_use_memory(), in_use);
  EXPECT_EQ("", d::check_heap(d::global_heap));
}

TEST(concurrency, sync_locks_exclude_each_other) {
  void* lock = dlmalloc_sync_create();
  ASSERT_NE(lock, nullptr);
  // Plain integers on purpose: if two threads were ever inside the lock together, increments could
  // be lost and the totals would fall short.
  long counter = 0;         // guarded by the lock
  long global_counter = 0;  // guarded by the global lock
  constexpr int rounds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        EXPECT_TRUE(dlmalloc_sync_lock(lock));
        ++counter;
        dlmalloc_sync_unlock(lock);
        if (i % 8 == 0) {
          EXPECT_TRUE(dlmalloc_global_sync_lock());
          ++global_counter;
          dlmalloc_global_sync_unlock();
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(counter, long(threads) * rounds);
  // Each thread takes the global lock for i = 0, 8, 16 and so on, 2500 times in 20000 rounds, so
  // four threads make 10000.
  EXPECT_EQ(global_counter, long(threads) * (rounds / 8));
  dlmalloc_sync_destroy(lock);
}

#if !defined(_WIN32)  // Windows has no fork
// Forks taken while other threads allocate and release, so that the heap's lock is often held at
// the moment of the fork: each child must still allocate, release and exit (a child stuck on a
// lock its copy shows held is killed by the alarm and fails the test).
TEST(concurrency, a_child_forked_while_threads_allocate_can_allocate) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 11u);
      std::vector<void*> mine(64, nullptr);
      while (!stop.load(std::memory_order_relaxed)) {
        // A reference, so the freed pointer is replaced in the vector at once. Slots start out
        // null, which dlmalloc_free accepts.
        void*& slot = mine[rng() % mine.size()];
        dlmalloc_free(slot);
        slot = rng() % 8 == 0 ? dlmalloc_memalign(rng() % 3000, 64) : dlmalloc_malloc(rng() % 600);
        if (rng() % 64 == 0) {
          dlmalloc_global_sync_lock();
          dlmalloc_global_sync_unlock();
        }
      }
      for (void* p : mine) dlmalloc_free(p);
    });
  }
  constexpr int forks = 20;
  int healthy = 0;
  for (int i = 0; i < forks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    // The child has only the forking thread, so no worker exists there to release a lock. It
    // leaves through _exit, which skips the exit handlers and the flushing of buffers inherited
    // from the parent.
    if (pid == 0) {
      alarm(20);
      void* blocks[32];
      for (int k = 0; k < 32; ++k) {
        blocks[k] = dlmalloc_malloc(static_cast<std::size_t>(k) * 40);
        if (blocks[k] == nullptr) _exit(2);
        std::memset(blocks[k], k, static_cast<std::size_t>(k) * 40);
      }
      for (void* p : blocks) dlmalloc_free(p);
      dlmalloc_global_sync_lock();
      dlmalloc_global_sync_unlock();
      // Exit status 2 means an allocation failed, 1 that the checker complained, 0 that all went
      // well. A child killed by a signal fails WIFEXITED in the parent.
      _exit(d::check_heap(d::global_heap).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++healthy;
  }
  stop.store(true);
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(healthy, forks);
  EXPECT_EQ("", d::check_heap(d::global_heap));
}
#endif

// At namespace scope because the replacement sleep function captures nothing.
std::atomic<int> sleeps{0};
std::atomic<unsigned> slept_ms{0};

TEST(concurrency, a_waiting_thread_sleeps_between_rounds_of_spinning) {
  const d::os::calls saved = d::os::current;
  // Records the requested time and yields instead of sleeping, so the test need not wait out real
  // pauses.
  d::os::current.sleep_ms = [](unsigned ms) noexcept {
    slept_ms.store(ms);
    sleeps.fetch_add(1);
    std::this_thread::yield();
  };
  std::atomic<std::uint32_t> word{0};
  d::acquire_lock(word);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    d::acquire_lock(word);
    got.store(true);
    d::release_lock(word);
  });
  while (sleeps.load() < 3) std::this_thread::yield();
  // Three sleeps have been counted while the test still holds the word, so the waiter went back to
  // waiting after each one.
  EXPECT_FALSE(got.load());
  d::release_lock(word);
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(slept_ms.load(), 50u);
  // Put back only after the join, when the waiter can no longer call the replacement.
  d::os::current = saved;
}

TEST(concurrency, first_use_from_many_threads_initialises_once) {
  // Run on its own (as ctest runs every test), this is the process's first use of the heap.
  std::vector<std::thread> workers;
  // Sized up front, with each thread writing only its own element, so the vector needs no lock.
  std::vector<void*> got(8, nullptr);
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] { got[static_cast<std::size_t>(t)] = dlmalloc_malloc(32); });
  for (std::thread& w : workers) w.join();
  const std::size_t stamp = d::params.stamp.load();
  EXPECT_NE(stamp, 0u);
  for (void* p : got) {
    EXPECT_NE(p, nullptr);
    dlmalloc_free(p);
  }
  // The stamp set on first use must survive later calls; a change would mean the parameters were
  // set up again.
  EXPECT_EQ(d::params.stamp.load(), stamp);
  EXPECT_EQ("", d::check_heap(d::global_heap));
}

}  // namespace
