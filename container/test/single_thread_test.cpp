// While the process has a single thread its locks are taken without the atomic exchange; a thread
// started while such a lock is held must still wait for the release. Every case runs in a child
// process of its own, forked from a parent that never starts a thread, so that the lock is taken
// while the child still has a single thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "detail/heap_state.hpp"
#include "detail/os.hpp"
#include "detail/spin_lock.hpp"
#include "zorvic/container/allocator.hpp"

namespace {

using namespace zorvic::container;
namespace d = zorvic::container::detail;

std::atomic<int> sleeps{0};

// A lock, taken and released by the first thread, and what the second thread does that needs it
// (returning only once it had the lock and let it go).
struct lock_case {
  const char* what;
  void (*hold)(void* handle);
  void (*release)(void* handle);
  void (*contend)(void* handle);
};

void hold_heap(void*) { d::acquire_lock(d::global_heap.lock_word); }
void release_heap(void*) { d::release_lock(d::global_heap.lock_word); }
void allocate(void*) { dlmalloc_free(dlmalloc_malloc(100)); }
void hold_handle(void* h) { dlmalloc_sync_lock(h); }
void release_handle(void* h) { dlmalloc_sync_unlock(h); }
void hold_global(void*) { dlmalloc_global_sync_lock(); }
void release_global(void*) { dlmalloc_global_sync_unlock(); }

// Exit code 0: the lock was taken by the single thread, and the thread started afterwards waited
// through three sleeps of its spinning without getting it, then got it after the release.
[[noreturn]] void hold_while_a_thread_starts(const lock_case& c) {
  d::os::current.sleep_ms = [](unsigned) noexcept {
    sleeps.fetch_add(1);
    std::this_thread::yield();
  };
  void* handle = dlmalloc_sync_create();  // initialises the heap of this process
  if (handle == nullptr || !d::os::process_is_single_threaded()) _exit(2);
  c.hold(handle);
  std::atomic<bool> got{false};
  std::thread second([&] {
    c.contend(handle);
    got.store(true);
  });
  while (sleeps.load() < 3 && !got.load()) std::this_thread::yield();
  const bool waited = !got.load();
  c.release(handle);
  second.join();
  _exit(waited && got.load() && d::global_heap.lock_word.load() == 0 ? 0 : 1);
}

TEST(single_thread, a_lock_taken_alone_excludes_a_thread_started_afterwards) {
  ASSERT_TRUE(d::os::process_is_single_threaded());  // the parent must stay alone
  const lock_case cases[] = {
      {"the heap's lock, wanted by an allocation", hold_heap, release_heap, allocate},
      {"a lock handle", hold_handle, release_handle, hold_handle},
      {"the global lock", hold_global, release_global, hold_global},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(hold_while_a_thread_starts(c), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
