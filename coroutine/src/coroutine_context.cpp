/*
 * Switches between flows of control: a context pairs a stack record with a resumable handle, and
 * jump() hands the target a pointer to the jumping context and its payload.
 */
#include "zorvic/coroutine/detail/coroutine_context.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

coroutine_context::coroutine_context() noexcept : stack_record_(), handle_(nullptr) {}

// The handle is built from stack_record_, so the class must declare that member before handle_.
coroutine_context::coroutine_context(transfer_function fn, const preallocated& stack) noexcept
    : stack_record_(stack),
      handle_(context::detail::make_fcontext(stack_record_.stack_top, stack_record_.stack_size, fn)) {}

coroutine_context::coroutine_context(const coroutine_context& other) noexcept
    : stack_record_(other.stack_record_), handle_(other.handle_) {}

coroutine_context& coroutine_context::operator=(const coroutine_context& other) noexcept {
  if (this != &other) {
    stack_record_ = other.stack_record_;
    handle_ = other.handle_;
  }
  return *this;
}

stack_context& coroutine_context::stack_ctx() noexcept { return stack_record_.stack; }

void* coroutine_context::jump(coroutine_context& other, void* payload) {
  // Lives in this frame, which stays in place while the flow is suspended, so the target can read
  // it.
  jump_record record{this, payload};
  // Suspended here until some flow resumes this one; its transfer names its own jump record.
  return receive(context::detail::jump_fcontext(other.handle_, &record));
}

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
