// Randomized runs of every allocation function on many threads, blocks handed between threads and
// released there; every block's contents are verified before it is released or resized, and the
// heap checker passes over every arena afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arena_checks.hpp"
#include "arenas.hpp"
#include "process_heap.hpp"
#include "sanitizers.hpp"

namespace ph = zorvic::process_heap;

namespace {

// Puts the heap under random load from many threads and detects damage through the contents of the
// blocks. Each block is filled with its tag byte when obtained and compared with it before it is
// resized or released, so memory handed out twice or overwritten shows as a mismatch. An exchange
// passes blocks between threads, and whoever takes one has to release it. Failures are counted in
// an atomic shared by the threads, and the arenas are checked only after all of them are joined. A
// null p marks an empty slot.
struct block {
  unsigned char* p = nullptr;
  std::size_t size = 0;
  unsigned char tag = 0;
};

void fill(const block& b) { std::memset(b.p, b.tag, b.size); }
// Takes the length separately because after a resize only the common prefix of the old and new
// sizes still carries the tag.
bool intact(const block& b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (b.p[i] != b.tag) return false;
  return true;
}

// Blocks handed from one thread to another, released by whoever takes them.
class exchange {
 public:
  // Passes ownership along with the record: the caller must forget the block. The mutex also makes
  // the bytes written by fill visible to the thread that takes it.
  void put(const block& b) {
    std::lock_guard<std::mutex> lock(m_);
    blocks_.push_back(b);
  }
  // Never waits: when nothing is there it returns false and leaves b as it was.
  bool take(block& b) {
    std::lock_guard<std::mutex> lock(m_);
    if (blocks_.empty()) return false;
    b = blocks_.back();
    blocks_.pop_back();
    return true;
  }

 private:
  std::mutex m_;
  std::vector<block> blocks_;
};

// Counts a failure and names its line (the assertions of GoogleTest may be used from any thread).
#define FAILED_AT(failures) (++(failures), ADD_FAILURE() << "check failed")

// Of 100 draws, about 70 give 0 to 511 bytes, 25 give 512 to 16895, 4 give 16384 to 216383, and
// one gives 256 KiB or more. Zero is a possible size.
std::size_t random_size(std::mt19937& rng) {
  const unsigned kind = rng() % 100;
  if (kind < 70) return rng() % 512;
  if (kind < 95) return 512 + rng() % 16384;
  if (kind < 99) return 16384 + rng() % 200000;
  return 262144 + rng() % (2u << 20);  // regions of their own
}

// Each step picks one of 400 slots: an occupied one is resized, handed over or released, an empty
// one is usually filled. The seed fixes a thread's choices, but not how the threads interleave.
void run(unsigned seed, unsigned ops, exchange& shared, std::atomic<unsigned>& failures) {
  std::mt19937 rng(seed);
  std::vector<block> live(400);
  for (unsigned i = 0; i < ops; ++i) {
    block& b = live[rng() % live.size()];
    if (b.p != nullptr) {
      if (!intact(b, b.size)) FAILED_AT(failures);
      const unsigned what = rng() % 8;
      if (what == 0) {
        const std::size_t n = random_size(rng);
        auto* q = static_cast<unsigned char*>(ph::reallocate(b.p, n));
        // Null for n == 0 is a release and empties the slot. For any other n the old block is
        // still live, so the slot keeps it unchanged.
        if (q == nullptr && n != 0) {
          FAILED_AT(failures);
          continue;
        }
        b.p = q;
        // Growing from 100 to 300 or shrinking from 300 to 100 both check 100 bytes; fill then
        // tags the whole new size.
        if (n != 0 && !intact(b, b.size < n ? b.size : n)) FAILED_AT(failures);
        b.size = n;
        if (q != nullptr) fill(b);
        continue;
      }
      if (what == 1) {
        shared.put(b);
      } else {
        ph::release(b.p);
      }
      // The block now belongs to the exchange or the heap; keeping it in the slot would release it
      // twice.
      b = block{};
      continue;
    }
    const unsigned what = rng() % 10;
    block n;
    n.size = random_size(rng);
    // The low bit keeps the tag from being 0, so zeroed memory never passes for a filled block.
    n.tag = static_cast<unsigned char>(rng() | 1);
    if (what == 0) {
      block other;
      if (shared.take(other)) {
        if (!intact(other, other.size)) FAILED_AT(failures);
        ph::release(other.p);
      }
      continue;
    }
    if (what == 1) {
      n.p = static_cast<unsigned char*>(ph::allocate_zeroed(n.size, 1));
      if (n.p != nullptr)
        for (std::size_t k = 0; k < n.size; ++k)
          if (n.p[k] != 0) {
            // Written out instead of using FAILED_AT, to report the size, the offset and the
            // chunk's head; only the first bad byte is reported.
            ++failures;
            ADD_FAILURE() << " calloc " << n.size << " byte " << k << " = " << int(n.p[k]) << " head "
                          << std::hex << zorvic::container::detail::chunk_of(n.p)->head;
            break;
          }
    } else if (what == 2) {
      // Powers of two from 1 to 4096. A null result passes the alignment test and is caught by the
      // check further down.
      const std::size_t alignment = std::size_t(1) << (rng() % 13);
      n.p = static_cast<unsigned char*>(ph::allocate_aligned(alignment, n.size));
      if ((reinterpret_cast<std::uintptr_t>(n.p) & (alignment - 1)) != 0) FAILED_AT(failures);
    } else {
      n.p = static_cast<unsigned char*>(ph::allocate(n.size));
    }
    if (n.p == nullptr) {
      FAILED_AT(failures);
      continue;
    }
    fill(n);
    b = n;
  }
  for (block& b : live)
    if (b.p != nullptr) {
      if (!intact(b, b.size)) FAILED_AT(failures);
      ph::release(b.p);
    }
}

// The blocks still waiting in the exchange are checked and released; then every heap is sound.
void release_the_rest(exchange& shared, std::atomic<unsigned>& failures) {
  block b;
  while (shared.take(b)) {
    if (!intact(b, b.size)) FAILED_AT(failures);
    ph::release(b.p);
  }
  ph::flush_thread_heap();
  EXPECT_EQ(0u, failures.load());
  expect_all_arenas_sound();
}

TEST(ProcessHeapStress, ManyThreadsMillionOperationsThenEveryArenaIsSound) {
  constexpr unsigned threads = 8;
  // The race detector runs this a hundred times slower: a tenth of the operations there.
  constexpr unsigned ops = (ZORVIC_UNDER_TSAN ? 100000 : 1000000) / threads;
  exchange shared;
  std::atomic<unsigned> failures{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back([&, t] { run(1234 + t, ops, shared, failures); });
  for (auto& t : pool) t.join();
  release_the_rest(shared, failures);
}

// Threads swap blocks through one array (each step allocates a block, swaps it into a random
// slot and releases what was there, mostly another thread's block): releases by others in
// batches, full pages told of them, pages emptied and taken again, all at once.
TEST(ProcessHeapStress, ThreadsSwapBlocksThroughOneArray) {
  constexpr unsigned threads = 8;
  constexpr unsigned steps = ZORVIC_UNDER_TSAN ? 20000 : 200000;
  constexpr std::size_t slots = 4096;
  std::unique_ptr<std::atomic<block*>[]> shared(new std::atomic<block*>[slots]);
  for (std::size_t i = 0; i < slots; ++i) shared[i].store(nullptr);
  std::atomic<unsigned> failures{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::mt19937 rng(77 + t);
      for (unsigned i = 0; i < steps; ++i) {
        const unsigned kind = rng() % 10;
        const std::size_t size = kind < 6   ? rng() % 256
                                 : kind < 9 ? 256 + rng() % 4096
                                            : 4096 + rng() % 40000;
        auto* b = static_cast<block*>(ph::allocate(sizeof(block)));
        b->size = size;
        b->tag = static_cast<unsigned char>(rng() | 1);
        b->p = static_cast<unsigned char*>(ph::allocate(size));
        if (b->p == nullptr) {
          FAILED_AT(failures);
          continue;
        }
        fill(*b);
        block* old = shared[rng() % slots].exchange(b, std::memory_order_acq_rel);
        if (old == nullptr) continue;
        if (!intact(*old, old->size)) FAILED_AT(failures);
        ph::release(old->p);
        ph::release(old);
      }
    });
  for (auto& th : pool) th.join();
  for (std::size_t i = 0; i < slots; ++i)
    if (block* b = shared[i].load()) {
      if (!intact(*b, b->size)) FAILED_AT(failures);
      ph::release(b->p);
      ph::release(b);
    }
  ph::flush_thread_heap();
  EXPECT_EQ(0u, failures.load());
  expect_all_arenas_sound();
}

// Blocks of other threads travel back to their owners in packets while the owners end (their
// inboxes close, later packets go onto the pages) and new threads take their heaps over; each
// thread checks what it holds (its bins, its open packets, the orphans) before it ends.
TEST(ProcessHeapStress, BlocksOfThreadsThatEndComeBackWhileOthersTakeTheirHeaps) {
  constexpr unsigned rounds = ZORVIC_UNDER_TSAN ? 6 : 30;
  constexpr unsigned threads = 6;
  constexpr unsigned steps = ZORVIC_UNDER_TSAN ? 1000 : 4000;
  exchange shared;
  std::atomic<unsigned> failures{0};
  for (unsigned r = 0; r < rounds; ++r) {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, r, t] {
        std::mt19937 rng(r * 131 + t);
        std::vector<block> mine;
        // Each thread ends after its own number of steps, while the others go on.
        const unsigned my_steps = steps / 2 + rng() % steps;
        for (unsigned i = 0; i < my_steps; ++i) {
          const unsigned what = rng() % 8;
          if (what < 3) {
            block b;
            b.size = rng() % 3 == 0 ? 512 + rng() % 8000 : rng() % 300;
            b.tag = static_cast<unsigned char>(rng() | 1);
            b.p = static_cast<unsigned char*>(ph::allocate(b.size));
            if (b.p == nullptr) {
              FAILED_AT(failures);
              continue;
            }
            fill(b);
            if (what == 0) {
              shared.put(b);
            } else {
              mine.push_back(b);
            }
          } else if (what < 6) {
            block b;
            if (!shared.take(b)) continue;
            if (!intact(b, b.size)) FAILED_AT(failures);
            if (what == 3) {  // kept a while, then released with this thread's own
              mine.push_back(b);
            } else {
              ph::release(b.p);
            }
          } else if (!mine.empty()) {
            const std::size_t k = rng() % mine.size();
            if (!intact(mine[k], mine[k].size)) FAILED_AT(failures);
            ph::release(mine[k].p);
            mine[k] = mine.back();
            mine.pop_back();
          }
        }
        // Half of what it holds goes to the others, to be released after this thread's end.
        for (std::size_t k = 0; k < mine.size(); ++k) {
          if (!intact(mine[k], mine[k].size)) FAILED_AT(failures);
          if (k % 2 == 0) {
            shared.put(mine[k]);
          } else {
            ph::release(mine[k].p);
          }
        }
        if (t == 0) {
          const std::string sound = ph::check_small_pages();
          if (!sound.empty()) {
            ++failures;
            ADD_FAILURE() << sound;
          }
        }
      });
    for (auto& th : pool) th.join();
    expect_all_arenas_sound();
  }
  release_the_rest(shared, failures);
}

TEST(ProcessHeapStress, ThreadsThatOnlyFreeWhatOthersAllocate) {
  // A producer and a consumer per pair: every small block crosses threads.
  constexpr unsigned pairs = 4;
  constexpr unsigned per_pair = 100000;
  std::atomic<unsigned> failures{0};
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < pairs; ++i) {
    // Both threads of a pair copy these pointers, which keeps the objects alive after the loop
    // iteration ends.
    auto shared = std::make_shared<exchange>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    pool.emplace_back([=, &failures] {
      std::mt19937 rng(i);
      for (unsigned k = 0; k < per_pair; ++k) {
        block b;
        b.size = rng() % 512;
        b.tag = static_cast<unsigned char>(k | 1);
        b.p = static_cast<unsigned char*>(ph::allocate(b.size));
        if (b.p == nullptr) {
          FAILED_AT(failures);
          continue;
        }
        fill(b);
        shared->put(b);
      }
      done->store(true);
    });
    pool.emplace_back([=, &failures] {
      block b;
      for (;;) {
        if (shared->take(b)) {
          if (!intact(b, b.size)) FAILED_AT(failures);
          ph::release(b.p);
        } else if (done->load()) {
          // The producer may have put its last blocks between the failed take and the load of
          // done. Since done is set after the last put, a second empty take is final.
          if (!shared->take(b)) break;
          if (!intact(b, b.size)) FAILED_AT(failures);
          ph::release(b.p);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(0u, failures.load());
  expect_all_arenas_sound();
}

}  // namespace
