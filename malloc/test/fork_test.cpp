// fork() while other threads allocate and release each other's blocks: the child finds every arena and
// the small pages whole and unlocked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "arenas.hpp"
#include "emulator.hpp"
#include "process_heap.hpp"
#include "sanitizers.hpp"

namespace ph = zorvic::process_heap;

namespace {

TEST(ProcessHeapFork, ChildOfAThreadedProgramAllocatesAndFindsEveryArenaSound) {
  ZORVIC_SKIP_EMULATOR_ARTEFACT(
      "fork from a threaded program",
      "qemu-user fails its own assertions in a child forked while other threads run");
  std::atomic<bool> stop{false};
  // Blocks swapped through one array: most releases are of another thread's blocks.
  static std::atomic<void*> shared[256];
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < 4; ++t)
    workers.emplace_back([&stop, t] {
      unsigned k = t;
      while (!stop.load(std::memory_order_relaxed)) {
        k = k * 1103515245u + 12345u;
        void* mine = ph::allocate((k >> 8) % (k % 7 == 0 ? 60000 : 3000));
        ph::release(shared[(k >> 20) % 256].exchange(mine));
      }
    });
  const int rounds = ZORVIC_UNDER_ASAN ? 4 : 20;
  for (int round = 0; round < rounds; ++round) {
    const pid_t pid = ::fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      // Every arena is usable: allocate from each through threads of the child, then check all.
      bool ok = true;
      auto work = [] {
        for (int i = 0; i < 1000; ++i) {
          void* p = ph::allocate(static_cast<std::size_t>(i % 700));
          std::memset(p, 1, static_cast<std::size_t>(i % 700));
          ph::release(p);
        }
      };
      work();
      // The parent's other threads' blocks are released in the child too.
      for (auto& b : shared) ph::release(b.exchange(nullptr));
#if !ZORVIC_UNDER_TSAN && \
    !ZORVIC_UNDER_ASAN  // the sanitizers cannot follow threads started after such a fork
      std::vector<std::thread> children;
      for (unsigned t = 0; t < 4; ++t) children.emplace_back(work);
      for (auto& c : children) c.join();
#endif
      ph::flush_thread_heap();
      for (unsigned n = 1; n <= ph::arena_count.load(); ++n) ok = ok && ph::check_arena(n).empty();
      ok = ok && ph::check_small_pages().empty();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "round " << round;
  }
  stop = true;
  for (auto& w : workers) w.join();
  for (auto& b : shared) ph::release(b.exchange(nullptr));
}

}  // namespace
