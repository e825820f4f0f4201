// Generators resumed from other threads than the one that made them, and many generators on
// many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "migration_helpers.hpp"
#include "zorvic/config.hpp"
#include "zorvic/coroutine/generator.hpp"

namespace {

using zorvic::coroutines::generator;

TEST(generator_threads, a_body_runs_on_the_thread_that_resumes_it) {
  migration_helpers::set_thread_tag(1);
  generator<int> g([](generator<int>::sink& yield) {
    yield.allow_migration();
    // Read through a function of another translation unit: the tag of whichever thread runs the
    // body now.
    for (;;) yield(migration_helpers::thread_tag());
  });
  EXPECT_EQ(g.get(), 1);
  for (int tag = 2; tag <= 5; ++tag) {
    int seen = 0;
    std::thread other([&] {
      migration_helpers::set_thread_tag(tag);
      g();
      seen = g.get();
    });
    other.join();
    EXPECT_EQ(seen, tag);
  }
  g();
  EXPECT_EQ(g.get(), 1);
  // Destroyed (unwound) from the main thread after having run on others.
}

TEST(generator_threads, independent_generators_on_many_threads) {
  constexpr int threads = 8;
#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
  constexpr int per_thread = 20;
#else
  constexpr int per_thread = 200;
#endif
  std::atomic<long> total{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&total, t] {
      long sum = 0;
      for (int i = 0; i < per_thread; ++i) {
        generator<int> g([t](generator<int>::sink& yield) {
          for (int k = 0; k < 10; ++k) yield(t + k);
        });
        for (int v : g) sum += v;
        generator<int> abandoned([](generator<int>::sink& yield) {
          for (;;) yield(0);
        });
      }
      total += sum;
    });
  }
  for (auto& th : pool) th.join();
  long expected = 0;
  for (int t = 0; t < threads; ++t) expected += per_thread * (10L * t + 45);
  EXPECT_EQ(total.load(), expected);
}

}  // namespace
