// The generator tests' stack allocator, which counts the stacks that are out, and the fixture
// that checks every test gave them all back.
#ifndef ZORVIC_COROUTINE_TEST_COUNTING_STACK_HPP
#define ZORVIC_COROUTINE_TEST_COUNTING_STACK_HPP

#include <gtest/gtest.h>

#include <cstddef>

#include "zorvic/coroutine/guarded_stack.hpp"
#include "zorvic/coroutine/stack_context.hpp"

namespace generator_testing {

// Counts the stacks that are out, and remembers the last one.
struct counting_stack {
  static inline int live = 0;
  static inline zorvic::coroutines::stack_context last;
  zorvic::coroutines::guarded_stack inner;
  explicit counting_stack(std::size_t size = 65536) : inner(size) {}
  zorvic::coroutines::stack_context allocate() {
    zorvic::coroutines::stack_context s = inner.allocate();
    ++live;
    last = s;
    return s;
  }
  void deallocate(zorvic::coroutines::stack_context& s) noexcept {
    --live;
    inner.deallocate(s);
  }
};

class counting_stack_test : public ::testing::Test {
 protected:
  void SetUp() override { counting_stack::live = 0; }
  void TearDown() override { EXPECT_EQ(counting_stack::live, 0) << "a stack was not released"; }
};

}  // namespace generator_testing

#endif  // ZORVIC_COROUTINE_TEST_COUNTING_STACK_HPP
