// A user's program on zorvic_context: a flow of control on a stack of the program's, switched to
// and fro, a function run on top of it, and the stack traits.
#include <memory>

#include "expect.h"
#include "zorvic/context/detail/fcontext.hpp"
#include "zorvic/context/stack_traits.hpp"

using namespace zorvic::context::detail;
using zorvic::context::stack_traits;

namespace {

// Doubles every number it is handed and hands the result back.
void doubler(transfer_t t) {
  for (;;) {
    *static_cast<int*>(t.data) *= 2;
    t = jump_fcontext(t.origin, t.data);
  }
}

transfer_t add_one_first(transfer_t t) {
  ++*static_cast<int*>(t.data);
  return t;
}

}  // namespace

int main() {
  EXPECT(stack_traits::page_size() >= 4096);
  EXPECT(stack_traits::default_size() == 131072);
  EXPECT(stack_traits::minimum_size() <= stack_traits::default_size());

  const std::size_t size = stack_traits::default_size();
  const std::unique_ptr<unsigned char[]> stack(new unsigned char[size]);
  fcontext_t ctx = make_fcontext(stack.get() + size, size, &doubler);
  for (int i = 1; i <= 3; ++i) {
    int value = i;
    const transfer_t t = jump_fcontext(ctx, &value);
    ctx = t.origin;
    EXPECT(t.data == &value && value == 2 * i);
  }
  int value = 10;
  const transfer_t t = ontop_fcontext(ctx, &value, &add_one_first);
  EXPECT(value == 22);  // one added on the doubler's stack, then doubled
  (void)t;              // the doubler stays suspended; its stack is freed with the array
  return expect_status();
}
