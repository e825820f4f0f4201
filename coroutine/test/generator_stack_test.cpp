// The least stack a generator accepts carries every path of the generator itself: the first
// entry, yields, unwinding a suspended body and an exception leaving it. Each path runs in a
// fresh process, so the dynamic linker binds the runtime's functions lazily, on the coroutine's
// stack, as in a program's first generator; the page right below the stack faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "zorvic/coroutine/generator.hpp"

namespace {

using zorvic::coroutines::generator;
using zorvic::coroutines::guarded_stack;
using zorvic::coroutines::stack_context;

// Exactly `size` usable bytes (not rounded to pages) with the guard page right below them.
struct exact_stack {
  std::size_t size;
  stack_context allocate() const {
    stack_context whole = guarded_stack(size).allocate();
    stack_context stack;
    stack.size = size;
    stack.sp = static_cast<unsigned char*>(whole.sp) - whole.size + size;
    return stack;
  }
  void deallocate(stack_context& stack) const noexcept {
    const guarded_stack whole_allocator(size);
    stack_context whole;
    whole.size = whole_allocator.size();
    whole.sp = static_cast<unsigned char*>(stack.sp) - size + whole.size;
    whole_allocator.deallocate(whole);
  }
};

enum class path {
  ends_at_once,
  one_yield,
  two_yields,
  destroyed_suspended,
  throws_after_yield,
  throws_at_once
};

struct path_body {
  path which;
  void operator()(generator<int>::sink& yield) const {
    switch (which) {
      case path::ends_at_once:
        return;
      case path::one_yield:
        yield(1);
        return;
      case path::two_yields:
      case path::destroyed_suspended:
        yield(1);
        yield(2);
        return;
      case path::throws_after_yield:
        yield(1);
        throw std::runtime_error("after a yield");
      case path::throws_at_once:
        throw std::runtime_error("at once");
    }
  }
};

constexpr std::size_t least = generator<int>::minimum_stack_size<path_body, exact_stack>();

// Runs in the child: exit code 10 when the path behaved. Not 0: a Windows parent under Wine sees
// 0 as the exit code of a child that faulted on a stack the system did not make.
constexpr int behaved = 10;

[[noreturn]] void run(path which) {
  bool ok = false;
  try {
    generator<int> g(path_body{which}, exact_stack{least});
    switch (which) {
      case path::ends_at_once:
        ok = !g;
        break;
      case path::one_yield:
        ok = g.get() == 1 && !g();
        break;
      case path::two_yields:
        ok = g.get() == 1 && g().get() == 2 && !g();
        break;
      case path::destroyed_suspended:
        ok = g.get() == 1;
        break;
      case path::throws_after_yield:
        g();
        break;
      case path::throws_at_once:
        break;
    }
  } catch (const std::runtime_error&) {
    ok = which == path::throws_after_yield || which == path::throws_at_once;
  }
  std::_Exit(ok ? behaved : 1);
}

TEST(generator_stack_death, the_least_accepted_stack_carries_every_path) {
  struct row {
    const char* name;
    path which;
  };
  const row rows[] = {
      {"the body ends at once", path::ends_at_once},
      {"one yield, then the end", path::one_yield},
      {"two yields", path::two_yields},
      {"destroyed while suspended: the stack is unwound", path::destroyed_suspended},
      {"an exception leaves the body after a yield", path::throws_after_yield},
      {"an exception leaves the body at once", path::throws_at_once},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EXIT(run(r.which), ::testing::ExitedWithCode(behaved), "");
  }
}

TEST(generator_stack, one_byte_less_is_refused) {
  EXPECT_GT(least, generator<int>::stack_reserve);
  try {
    generator<int> refused(path_body{path::two_yields}, exact_stack{least - 1});
    ADD_FAILURE() << "a stack one byte short was accepted";
  } catch (const std::length_error& e) {
    EXPECT_EQ(std::string(e.what()), "zorvic::coroutines::generator: stack too small: " +
                                         std::to_string(least - 1) + " bytes, the least accepted is " +
                                         std::to_string(least) + " (generator<T>::minimum_stack_size())");
  }
  generator<int> g(path_body{path::two_yields}, exact_stack{least});
  EXPECT_EQ(g.get(), 1);
}

}  // namespace
