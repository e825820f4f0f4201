// A stack allocator for coroutines: each stack is a fixed-size mapping whose lowest page is a
// guard, so that running off the end faults at once instead of overwriting other memory. The
// mappings come from the coroutine library, which keeps a few released stacks of the default
// size per thread for reuse and returns them to the system when the thread ends.
#ifndef ZORVIC_COROUTINE_GUARDED_STACK_HPP
#define ZORVIC_COROUTINE_GUARDED_STACK_HPP

#include <cstddef>

#include "zorvic/config.hpp"
#include "zorvic/coroutine/detail/stack_memory.hpp"
#include "zorvic/coroutine/stack_context.hpp"
#include "zorvic/coroutine/stack_traits.hpp"

#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace zorvic {
namespace coroutines {

class guarded_stack {
 public:
  // Stacks of stack_traits::default_size() usable bytes.
  guarded_stack() noexcept : guarded_stack(stack_traits::default_size()) {}
  // The usable size: `size` rounded up to whole pages, kept inside the bounds of any stack
  // (stack_traits::minimum_size() and maximum_size()). A generator needs more than the least
  // stack: generator<T>::minimum_stack_size() is what its constructor accepts, and a smaller
  // stack is refused with std::length_error, not enlarged.
  explicit guarded_stack(std::size_t size) noexcept : size_(usable_size(size)) {}

  std::size_t size() const noexcept { return size_; }

  // post: a stack of size() usable bytes above one guard page; throws std::bad_alloc when the
  //       system has no memory for it. Stacks of the default size are kept for reuse: one
  //       released on this thread before may come back (not zeroed).
  stack_context allocate() const { return detail::allocate_guarded_stack(size_); }

  // pre: stack came from allocate() of an allocator of the same size().
  // post: the stack is kept in the thread's small cache (default size) or unmapped; stack is
  //       reset to an empty record.
  void deallocate(stack_context& stack) const noexcept {
    if (stack.sp == nullptr) return;
#if defined(ZORVIC_HAS_ASAN)
    // A coroutine that finished never returned from its first frame: forget its poisoned shadow.
    __asan_unpoison_memory_region(static_cast<unsigned char*>(stack.sp) - stack.size, stack.size);
#endif
    detail::deallocate_guarded_stack(stack);
    stack = stack_context();
  }

  static std::size_t usable_size(std::size_t size) noexcept {
    if (size < stack_traits::minimum_size()) size = stack_traits::minimum_size();
    if (size > stack_traits::maximum_size()) size = stack_traits::maximum_size();
    const std::size_t page = stack_traits::page_size();
    return (size + page - 1) / page * page;
  }

 private:
  std::size_t size_;
};

}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_GUARDED_STACK_HPP
