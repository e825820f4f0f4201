// The per-thread cache of released default-size stacks: reuse, its bound, other sizes, and
// threads that end (white-box: the cache's counts are internal).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "detail/stack_cache.hpp"
#include "zorvic/coroutine/generator.hpp"
#include "zorvic/coroutine/guarded_stack.hpp"

namespace {

namespace cache = zorvic::coroutines::detail::stack_cache;
using zorvic::coroutines::generator;
using zorvic::coroutines::guarded_stack;
using zorvic::coroutines::stack_context;
using zorvic::coroutines::stack_traits;

class stack_cache_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes what an earlier test left in the cache out of the way.
    while (cache::cached_here() > 0) held_.push_back(guarded_stack().allocate());
  }
  void TearDown() override {
    for (stack_context& s : held_) guarded_stack().deallocate(s);
  }
  std::vector<stack_context> held_;
};

TEST_F(stack_cache_test, a_released_default_stack_is_reused) {
  const guarded_stack allocator;
  stack_context first = allocator.allocate();
  void* const top = first.sp;
  allocator.deallocate(first);
  EXPECT_EQ(cache::cached_here(), 1u);
  stack_context again = allocator.allocate();
  EXPECT_EQ(again.sp, top);
  EXPECT_EQ(again.size, stack_traits::default_size());
  EXPECT_EQ(cache::cached_here(), 0u);
  allocator.deallocate(again);
}

TEST_F(stack_cache_test, the_cache_is_bounded) {
  const guarded_stack allocator;
  std::vector<stack_context> stacks;
  for (std::size_t i = 0; i < cache::capacity + 3; ++i) stacks.push_back(allocator.allocate());
  for (stack_context& s : stacks) allocator.deallocate(s);
  EXPECT_EQ(cache::cached_here(), cache::capacity);
  // The last ones released come back first.
  stack_context reused = allocator.allocate();
  EXPECT_EQ(cache::cached_here(), cache::capacity - 1);
  allocator.deallocate(reused);
}

TEST_F(stack_cache_test, other_sizes_are_not_kept) {
  for (const std::size_t size : {stack_traits::minimum_size(), 2 * stack_traits::default_size()}) {
    SCOPED_TRACE(size);
    const guarded_stack allocator(size);
    stack_context s = allocator.allocate();
    allocator.deallocate(s);
    EXPECT_EQ(cache::cached_here(), 0u);
  }
}

TEST_F(stack_cache_test, a_generator_reuses_the_stack_of_the_last_one) {
  std::uintptr_t frames[2] = {};
  for (std::uintptr_t& frame : frames) {
    generator<std::uintptr_t> g([](generator<std::uintptr_t>::sink& yield) {
      yield(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    });
    frame = g.get();
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(cache::cached_here(), 1u);
}

TEST(stack_cache_death, a_reused_stack_keeps_its_guard_page) {
  const guarded_stack allocator;
  stack_context first = allocator.allocate();
  allocator.deallocate(first);
  stack_context stack = allocator.allocate();
  volatile unsigned char* below = static_cast<unsigned char*>(stack.sp) - stack.size - 1;
  EXPECT_DEATH(*below = 1, "");
  allocator.deallocate(stack);
}

// A suspended generator that a thread-specific key's destructor destroys when its thread exits.
// With glibc those destructors run after the thread_local objects' ones, so after the cache's
// drain: its stack goes straight back to the system; where they run first, the drain returns
// it. Not a thread_local object: mingw-w64's emulated TLS frees a
// thread's thread_local storage before their destructors run, so one destroyed at thread exit
// would be read from freed memory.
struct held_generator {
  generator<int> g{[](generator<int>::sink& yield) {
    for (;;) yield(1);
  }};
};

TEST(stack_cache_threads, caches_are_empty_once_their_threads_end) {
  const std::size_t before = cache::cached_total() - cache::cached_here();
  pthread_key_t late_key;
  ASSERT_EQ(pthread_key_create(&late_key, [](void* late) { delete static_cast<held_generator*>(late); }), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, late_key] {
      held_generator* late = new held_generator;
      ASSERT_EQ(pthread_setspecific(late_key, late), 0);
      EXPECT_EQ(late->g.get(), 1);
      std::vector<generator<int>> live;
      for (int i = 0; i < 3 + t; ++i) {
        live.emplace_back([i](generator<int>::sink& yield) {
          for (;;) yield(i);
        });
      }
      live.clear();  // more than the cache holds, for the later threads
      for (int i = 0; i < 50; ++i) {
        generator<int> g([](generator<int>::sink& yield) { yield(0); });
      }
      EXPECT_LE(cache::cached_here(), cache::capacity);
      EXPECT_GE(cache::cached_here(), 1u);
    });
  }
  for (std::thread& th : threads) th.join();
  pthread_key_delete(late_key);
  EXPECT_EQ(cache::cached_total() - cache::cached_here(), before);
}

}  // namespace
