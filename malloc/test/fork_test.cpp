// fork() while other threads allocate: the child finds every arena whole and unlocked.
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
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < 4; ++t)
    workers.emplace_back([&stop, t] {
      std::vector<void*> blocks(64, nullptr);
      unsigned k = t;
      while (!stop.load(std::memory_order_relaxed)) {
        void*& b = blocks[k++ % blocks.size()];
        ph::release(b);
        b = ph::allocate((k * 37) % 3000);
      }
      for (void* b : blocks) ph::release(b);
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
#if !ZORVIC_UNDER_TSAN && \
    !ZORVIC_UNDER_ASAN  // the sanitizers cannot follow threads started after such a fork
      std::vector<std::thread> children;
      for (unsigned t = 0; t < 4; ++t) children.emplace_back(work);
      for (auto& c : children) c.join();
#endif
      ph::flush_thread_cache();
      for (unsigned n = 1; n <= ph::arena_count.load(); ++n) ok = ok && ph::check_arena(n).empty();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "round " << round;
  }
  stop = true;
  for (auto& w : workers) w.join();
}

}  // namespace
