// Built as C++20: the iterators a combiner receives satisfy std::input_iterator, so ranges
// algorithms accept them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

// Emits signals through two combiners that compile only if their iterators meet the C++20
// concepts; reading a position runs its slot, so walking from first to last is what performs the
// emission.
struct ranges_max {
  using result_type = int;
  template <class It>
  int operator()(It first, It last) const {
    static_assert(std::input_iterator<It>);
    static_assert(std::sentinel_for<It, It>);
    // A floor as well as a start: with no slots, or only negative results, the combiner returns 0.
    int best = 0;
    std::ranges::for_each(first, last, [&best](int v) { best = std::max(best, v); });
    return best;
  }
};

struct void_walk {
  using result_type = void;
  template <class It>
  void operator()(It first, It last) const {
    static_assert(std::input_iterator<It>);
    while (first != last) (void)*first++;
  }
};

TEST(combiner_concept, ranges_algorithms_walk_the_slots) {
  static_assert(__cplusplus >= 202002L, "this test is built as C++20");
  zs::signal<int(int), ranges_max> sig;
  for (int k : {3, 9, 4}) sig.connect([k](int x) { return k * x; });
  // The slots yield 6, 18 and 8.
  EXPECT_EQ(sig(2), 18);

  int calls = 0;
  zs::signal<void(), void_walk> each;
  each.connect([&calls] { ++calls; });
  each.connect([&calls] { ++calls; });
  each();
  EXPECT_EQ(calls, 2);
}

}  // namespace
