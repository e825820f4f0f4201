// random_device through the public interface, with the platform's real providers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "random_values.hpp"
#include "zorvic/random/random_device.hpp"

namespace {

using random_test::default_name;
using random_test::expect_random_values;
using zorvic::random::random_device;

// Draws values from the platform's real providers, on one thread and on four at once, and checks
// that the bits vary.
TEST(random_device, default_provider_gives_32_bit_values) {
  static_assert(sizeof(random_device::result_type) == 4, "32-bit values");
  random_device rd;
  expect_random_values(rd);
  EXPECT_EQ(rd.entropy(), 10.0);
  random_device named(default_name);
  expect_random_values(named);
}

TEST(random_device, devices_in_parallel_threads) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&failures, k] {
      // Odd k takes the other provider, so two devices of each kind run, each owned by its thread.
      random_device rd(k % 2 ? random_test::other_provider : default_name);
      unsigned int all_or = 0;
      for (int i = 0; i < 5000; ++i) all_or |= rd();
      // A bit that stays clear in all 5000 values counts as a failure.
      if (all_or != 0xFFFFFFFFu) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
