// What a combiner may do with its iterators (the input-iterator requirements) and the combiners
// the library offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "zorvic/signals.hpp"

namespace {

namespace zs = zorvic::signals;

// Written the way algorithms over input iterators are written: `*first++`, a postfix step
// whose result is dropped, and the standard iterator types.
struct postfix_sum {
  using result_type = int;
  template <class It>
  int operator()(It first, It last) const {
    using traits = std::iterator_traits<It>;
    static_assert(std::is_same<typename traits::iterator_category, std::input_iterator_tag>::value, "");
    static_assert(std::is_same<typename traits::value_type, int>::value, "");
    static_assert(std::is_signed<typename traits::difference_type>::value, "");
    static_assert(std::is_same<typename traits::reference, decltype(*first)>::value, "");
    static_assert(std::is_convertible<decltype(*first++), int>::value, "");
    static_assert(std::is_copy_assignable<It>::value && std::is_copy_constructible<It>::value, "");
    static_assert(std::is_same<decltype(++first), It&>::value, "");
    int total = 0;
    if (first != last) (void)first++;  // skips the first slot without calling it
    while (first != last) total += *first++;
    return total;
  }
};

TEST(combiner, a_postfix_step_calls_each_slot_once) {
  std::vector<int> called;
  zs::signal<int(), postfix_sum> sig;
  for (int v : {1, 10, 100}) {
    sig.connect([v, &called] {
      called.push_back(v);
      return v;
    });
  }
  EXPECT_EQ(sig(), 110);
  EXPECT_EQ(called, (std::vector<int>{10, 100}));
}

// The copy a postfix step returns keeps what the position yielded before the step.
struct dereference_then_step {
  using result_type = std::vector<int>;
  template <class It>
  std::vector<int> operator()(It first, It last) const {
    std::vector<int> out;
    while (first != last) {
      const int now = *first;
      const It before = first++;
      out.push_back(now + *before);  // the slot ran once for both reads
    }
    return out;
  }
};

TEST(combiner, a_postfix_copy_keeps_the_result) {
  int calls = 0;
  zs::signal<int(), dereference_then_step> sig;
  sig.connect([&calls] { return ++calls; });
  sig.connect([&calls] { return ++calls * 10; });
  EXPECT_EQ(sig(), (std::vector<int>{2, 40}));
  EXPECT_EQ(calls, 2);
}

// Copies the results with a standard algorithm.
struct copied {
  using result_type = std::vector<int>;
  template <class It>
  std::vector<int> operator()(It first, It last) const {
    std::vector<int> out;
    std::copy(first, last, std::back_inserter(out));
    return out;
  }
};

TEST(combiner, std_algorithms_over_the_results) {
  zs::signal<int(int), copied> sig;
  sig.connect([](int x) { return x; });
  sig.connect([](int x) { return x * 2; });
  EXPECT_EQ(sig(4), (std::vector<int>{4, 8}));
}

TEST(optional_last_value, empty_when_no_slot_ran) {
  zs::signal<int(int), zs::optional_last_value<int>> sig;
  static_assert(std::is_same<decltype(sig(1)), std::optional<int>>::value, "");
  EXPECT_FALSE(sig(1).has_value());
  zs::connection a = sig.connect([](int x) { return x + 1; });
  zs::connection b = sig.connect([](int x) { return x * 3; });
  EXPECT_EQ(sig(5), std::optional<int>(15));
  b.block();
  EXPECT_EQ(sig(5), std::optional<int>(6));
  a.disconnect();
  EXPECT_FALSE(sig(5).has_value());
  zs::signal<int(int)> throwing;
  EXPECT_THROW(throwing(1), zs::no_slots_error);  // where last_value throws
}

// The same combiner through the iterator protocol: a signal that starts an emission from a slot
// walks the map while the first one runs.
TEST(optional_last_value, nested_emissions_and_void) {
  zs::signal<int(int), zs::optional_last_value<int>> sig;
  std::optional<int> inner;
  sig.connect([&](int x) {
    if (x > 0) inner = sig(x - 1);
    return x;
  });
  EXPECT_EQ(sig(2), std::optional<int>(2));
  EXPECT_EQ(inner, std::optional<int>(1));

  const zs::optional_last_value<int> direct;
  const std::vector<int> values{1, 2, 3};
  EXPECT_EQ(direct(values.begin(), values.end()), std::optional<int>(3));
  EXPECT_FALSE(direct(values.end(), values.end()).has_value());

  int calls = 0;
  zs::signal<void(), zs::optional_last_value<void>> nothing;
  nothing.connect([&calls] { ++calls; });
  nothing.connect([&calls] { ++calls; });
  nothing();
  EXPECT_EQ(calls, 2);
}

}  // namespace
