// A user's program on zorvic_coroutine: generators that yield values, hand an exception to
// their caller, are destroyed while suspended (their destructors run), and refuse a stack too
// small with a text that names both sizes; the coroutine category.
#include <memory>
#include <stdexcept>
#include <string>

#include "expect.h"
#include "zorvic/coroutine/coroutine_error.hpp"
#include "zorvic/coroutine/generator.hpp"

using zorvic::coroutines::generator;
using zorvic::coroutines::guarded_stack;

namespace {

struct noted {
  int* count;
  ~noted() { ++*count; }
};

}  // namespace

int main() {
  generator<long> fib([](generator<long>::sink& yield) {
    for (long a = 0, b = 1;; b += a, a = b - a) yield(a);
  });
  long sum = 0;
  for (int i = 0; i < 10; ++i, fib()) sum += fib.get();
  EXPECT(sum == 88);  // 0 1 1 2 3 5 8 13 21 34

  generator<std::unique_ptr<int>> boxes([](generator<std::unique_ptr<int>>::sink& yield) {
    for (int i = 1; i <= 3; ++i) yield(std::make_unique<int>(i));
  });
  int taken = 0;
  for (; boxes; boxes()) taken += *boxes.take();
  EXPECT(taken == 6);

  bool caught = false;
  try {
    generator<int> failing([](generator<int>::sink& yield) {
      yield(1);
      throw std::runtime_error("from the body");
    });
    failing();
  } catch (const std::runtime_error& e) {
    caught = std::string(e.what()) == "from the body";
  }
  EXPECT(caught);

  int destroyed = 0;
  {
    generator<int> suspended([&destroyed](generator<int>::sink& yield) {
      noted guard{&destroyed};
      for (;;) yield(0);
    });
  }
  EXPECT(destroyed == 1);

  // The body keeps 8 KiB in its function object, which lives on the stack: one page is too few
  // on every target.
  struct big_state {
    char bytes[8192];
  };
  auto body = [state = big_state{}](generator<int>::sink& yield) { yield(state.bytes[0]); };
  std::string refusal;
  try {
    generator<int> small(body, guarded_stack(1024));
  } catch (const std::length_error& e) {
    refusal = e.what();
  }
  const std::string least = std::to_string(generator<int>::minimum_stack_size<decltype(body)>());
  EXPECT(refusal.find("stack too small: " + std::to_string(guarded_stack(1024).size()) + " bytes") !=
         std::string::npos);
  EXPECT(refusal.find("the least accepted is " + least) != std::string::npos);

  EXPECT(std::string(zorvic::coroutines::coroutine_category().name()) == "coroutine");
  return expect_status();
}
