/*
 * Hands out stacks with a guard page at their low end, taking those of the default size from the
 * thread's cache when it has one and mapping the rest; release offers them back to that cache
 * before unmapping.
 */
#include <new>

#include "detail/stack_cache.hpp"
#include "detail/stack_memory.hpp"
#include "zorvic/coroutine/detail/stack_memory.hpp"
#include "zorvic/coroutine/stack_traits.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

stack_context allocate_guarded_stack(std::size_t size) {
  const std::size_t guard = stack_traits::page_size();
  void* base = size == stack_traits::default_size() ? stack_cache::take() : nullptr;
  if (base == nullptr) base = os::map_stack(size + guard, guard);
  if (base == nullptr) throw std::bad_alloc();
  stack_context stack;
  stack.size = size;
  // sp is the high end: with a 4096-byte guard and size 65536 it lies 69632 bytes above base.
  stack.sp = static_cast<unsigned char*>(base) + guard + size;
  return stack;
}

void deallocate_guarded_stack(const stack_context& stack) noexcept {
  if (stack.sp == nullptr) return;
  const std::size_t guard = stack_traits::page_size();
  // Undoes that sum, so size must come back as it was handed out.
  void* base = static_cast<unsigned char*>(stack.sp) - stack.size - guard;
  if (stack.size == stack_traits::default_size() && stack_cache::keep(base)) return;
  os::unmap_stack(base, stack.size + guard);
}

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
