// Signals take no locks: each signal is used by one thread at a time. What may cross threads is
// shared ownership: handles of one connection dropped on several threads, and separate signals
// used on separate threads at the same time (no hidden shared state).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zorvic/config.hpp"
#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
constexpr int rounds = 200;
#else
constexpr int rounds = 2000;
#endif

TEST(threads, separate_signals_on_separate_threads) {
  std::vector<long> totals(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &totals] {
      long& total = totals[t];
      for (int r = 0; r < rounds; ++r) {
        zs::signal<void(int)> sig;
        zs::connection c = sig.connect([&total](int x) { total += x; });
        sig.connect(1, [&total](int x) { total += 2 * x; });
        sig(1);
        c.disconnect();
        sig(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (long total : totals) EXPECT_EQ(total, 5L * rounds);
}

TEST(threads, handles_of_one_connection_dropped_on_several_threads) {
  for (int r = 0; r < rounds / 10; ++r) {
    zs::signal<void(int)> sig;
    const zs::connection c = sig.connect([](int) {});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([copy = c]() mutable {
        // Each thread only reads its own handle and drops it.
        EXPECT_TRUE(copy.get_connection() != nullptr);
        copy = zs::connection();
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(sig.num_slots(), 1u);
  }
}

}  // namespace
