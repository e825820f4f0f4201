// One execution context coupled with the description of the stack it runs on; every switch
// passes a pointer along.
//
// The jump protocol: A.jump(B, p) builds the jump record {&A, p} on A's stack and resumes B's
// context with the record's address as data. The side that receives control stores the
// transfer's origin (A's suspended context) into the handle of the record's jumper (A) and takes
// p: B's own pending jump returns p, or, for a fresh B, its transfer function starts and must do
// the same through receive(). So A's handle is updated by whoever A resumed, never by A itself.
#ifndef ZORVIC_COROUTINE_DETAIL_COROUTINE_CONTEXT_HPP
#define ZORVIC_COROUTINE_DETAIL_COROUTINE_CONTEXT_HPP

#include <cstddef>

#include "zorvic/context/detail/fcontext.hpp"
#include "zorvic/coroutine/config.hpp"
#include "zorvic/coroutine/stack_context.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

// Where a context's stack lives: [stack_top - stack_size, stack_top), inside the allocator's
// `stack`, which is kept for releasing it later.
struct preallocated {
  void* stack_top = nullptr;
  std::size_t stack_size = 0;
  stack_context stack;

  preallocated() noexcept = default;
  preallocated(void* top, std::size_t size, const stack_context& whole) noexcept
      : stack_top(top), stack_size(size), stack(whole) {}
};

class ZORVIC_COROUTINE_DECL coroutine_context {
 public:
  typedef void (*transfer_function)(context::detail::transfer_t);

  // Lives on the jumper's stack for the duration of one jump; its address is the transfer's data.
  struct jump_record {
    coroutine_context* jumper;
    void* payload;
  };

  // All five words zero. Must not be the target of jump().
  coroutine_context() noexcept;
  // Copies the record and makes a fresh context on it that will enter `fn`; fn does not run yet.
  coroutine_context(transfer_function fn, const preallocated& stack) noexcept;
  // Both copy all five words: both objects then name the same suspended context, and only one of
  // them may be jumped to.
  coroutine_context(const coroutine_context& other) noexcept;
  coroutine_context& operator=(const coroutine_context& other) noexcept;

  stack_context& stack_ctx() noexcept;

  // pre:  other names a suspended context (fresh or suspended in its own jump).
  // post: returns, when control comes back to this flow, the payload the returning flow passed.
  void* jump(coroutine_context& other, void* payload);

  // jump() expanded at the call site: the same protocol, for front ends whose switches are hot.
  // Resuming right after an inline call keeps the processor's return-address prediction intact,
  // which a switch through the out-of-line jump() (returning on the other stack) defeats.
  void* jump_inline(coroutine_context& other, void* payload) {
    jump_record record{this, payload};
    return receive(context::detail::jump_fcontext(other.handle_, &record));
  }

  // The receiving half of the protocol: stores t.origin into the jumper's handle and returns the
  // payload. Transfer functions call it on entry.
  static void* receive(context::detail::transfer_t t) noexcept {
    jump_record* record = static_cast<jump_record*>(t.data);
    record->jumper->handle_ = t.origin;
    return record->payload;
  }

 private:
  preallocated stack_record_;
  context::detail::fcontext_t handle_;
};

static_assert(sizeof(preallocated) == 4 * sizeof(void*), "preallocated is four machine words");
static_assert(sizeof(coroutine_context) == 5 * sizeof(void*), "coroutine_context is five machine words");

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_COROUTINE_CONTEXT_HPP
