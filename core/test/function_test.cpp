/*
 * Checks the function wrapper through its life: empty, called, copied, moved, swapped, reset and
 * converted to another signature. Two helper targets carry the harder cases: counted keeps a tally
 * of live objects, so a leaked or doubly destroyed target shifts the number, and big has a 64-byte
 * member to exceed the inline buffer.
 */
#include "zorvic/function.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int twice(int x) { return 2 * x; }

struct counted {
  static int alive;
  counted() { ++alive; }
  counted(const counted&) { ++alive; }
  // A move also creates an object, so the tally stays level only when the moved-from object is
  // destroyed too.
  counted(counted&&) noexcept { ++alive; }
  ~counted() { --alive; }
  int operator()(int x) const { return x + 1; }
};
int counted::alive = 0;

// Too large for the inline buffer.
struct big {
  char pad[64] = {};
  // pad is zeroed, so big{}(1) is 1 + 0 + 7 = 8.
  int operator()(int x) const { return x + pad[0] + 7; }
};

TEST(function, empty_call_throws_bad_function_call_with_its_text) {
  zorvic::function<void()> f;
  EXPECT_TRUE(f.empty());
  EXPECT_FALSE(f);
  EXPECT_TRUE(f == nullptr);
  try {
    f();
    // Reached only when the empty call returns instead of throwing.
    FAIL();
  } catch (const zorvic::bad_function_call& e) {
    EXPECT_STREQ(e.what(), "call to empty zorvic::function");
  }
  // A null function pointer makes an empty wrapper rather than a target that would crash when
  // called.
  zorvic::function<int(int)> null_pointer(static_cast<int (*)(int)>(nullptr));
  EXPECT_TRUE(null_pointer.empty());
}

TEST(function, calls_pointers_lambdas_small_and_large_objects) {
  EXPECT_EQ(zorvic::function<int(int)>(&twice)(4), 8);
  int base = 10;
  EXPECT_EQ(zorvic::function<int(int)>([&base](int x) { return base + x; })(1), 11);
  EXPECT_EQ(zorvic::function<int(int)>(big{})(1), 8);
  // A member function pointer takes its object from the first argument, so len("abc") calls size()
  // on the string made from the literal.
  zorvic::function<std::size_t(const std::string&)> len = &std::string::size;
  EXPECT_EQ(len("abc"), 3u);
  zorvic::function<long(int)> converting = &twice;  // result converts
  EXPECT_EQ(converting(3), 6);
}

TEST(function, copies_moves_and_destroys_its_target) {
  {
    zorvic::function<int(int)> a = counted{};
    EXPECT_EQ(counted::alive, 1);
    zorvic::function<int(int)> b = a;
    EXPECT_EQ(counted::alive, 2);
    zorvic::function<int(int)> c = std::move(a);
    EXPECT_TRUE(a.empty());
    // The target now belongs to c, and a holds none: b's and c's make two.
    EXPECT_EQ(counted::alive, 2);
    EXPECT_EQ(c(1), 2);
    // Assigning nullptr destroys c's target, which leaves b's alone.
    c = nullptr;
    EXPECT_EQ(counted::alive, 1);
    // Swapping with an empty wrapper hands the remaining target to c, so c(2) gives 3 and b
    // becomes empty.
    b.swap(c);
    EXPECT_EQ(c(2), 3);
    EXPECT_TRUE(b.empty());
  }
  EXPECT_EQ(counted::alive, 0);
}

TEST(function, large_targets_move_without_copy_and_report_their_type) {
  zorvic::function<int(int)> a = big{};
  zorvic::function<int(int)> b;
  b = std::move(a);
  EXPECT_EQ(b(0), 7);
  EXPECT_EQ(b.target_type(), typeid(big));
  EXPECT_NE(b.target<big>(), nullptr);
  EXPECT_EQ(b.target<counted>(), nullptr);
  // An empty wrapper reports void as its target type.
  EXPECT_EQ(zorvic::function<void()>().target_type(), typeid(void));
}

TEST(function, void_wrapper_runs_a_callable_and_discards_its_result) {
  int calls = 0;
  // The lambda returns an int, which the void signature drops; its effect on calls remains, 2 + 3
  // = 5.
  zorvic::function<void(int)> f = [&calls](int x) { return calls += x; };
  f(2);
  f(3);
  EXPECT_EQ(calls, 5);
  zorvic::function<void(int)> g = &twice;
  g(1);
}

TEST(function, wraps_a_wrapper_of_another_compatible_signature) {
  const zorvic::function<int(int)> narrow = &twice;
  zorvic::function<long(long)> wide = narrow;
  EXPECT_EQ(wide(21), 42);
  // The inner wrapper is stored whole as the target, so its own type is reported and not that of
  // &twice.
  EXPECT_EQ(wide.target_type(), typeid(zorvic::function<int(int)>));
  zorvic::function<void(int)> ignoring;
  ignoring = narrow;
  EXPECT_FALSE(ignoring.empty());
  // An empty wrapper makes an empty wrapper, which throws when called.
  zorvic::function<long(long)> from_empty = zorvic::function<int(int)>();
  // Stored like an ordinary callable, the empty inner wrapper would make from_empty look
  // non-empty.
  EXPECT_TRUE(from_empty.empty());
  EXPECT_THROW(from_empty(1), zorvic::bad_function_call);
}

TEST(function, move_only_arguments_are_forwarded) {
  // A unique_ptr cannot be copied, so this compiles only if the argument is moved all the way to
  // the lambda.
  zorvic::function<int(std::unique_ptr<int>)> f = [](std::unique_ptr<int> p) { return *p; };
  EXPECT_EQ(f(std::make_unique<int>(5)), 5);
}

}  // namespace
