// The description of an allocated coroutine stack, as a stack allocator hands it out and takes
// it back. The coroutine library only stores it.
#ifndef ZORVIC_COROUTINE_STACK_CONTEXT_HPP
#define ZORVIC_COROUTINE_STACK_CONTEXT_HPP

#include <cstddef>

namespace zorvic {
namespace coroutines {

// [sp - size, sp) is the usable stack; allocators may keep guard memory below sp - size.
struct stack_context {
  std::size_t size = 0;  // usable bytes below sp
  void* sp = nullptr;    // highest address of the stack (stacks grow downwards)
};

}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_STACK_CONTEXT_HPP
