// Tells the sanitizers about every stack switch of a coroutine front end. AddressSanitizer must
// know which stack is current (for its stack checks, exceptions and fake frames);
// ThreadSanitizer must know which flow runs (each coroutine is a fiber of its own, and every
// switch orders what came before it on one side with what follows on the other). Without the
// sanitizers every call below is empty.
//
// One object per coroutine, used in this order:
//   created()                         once, before the first resume
//   before_resume() / after_resume()  around each switch into the coroutine (resumer's side)
//   on_first_entry()                  first thing on the coroutine's stack
//   before_suspend() / after_suspend()  around each switch out of the coroutine and back
//   before_exit()                     the coroutine's last switch out, for good
//   destroyed()                       once, after the coroutine has ended
#ifndef ZORVIC_COROUTINE_DETAIL_SWITCH_ANNOTATION_HPP
#define ZORVIC_COROUTINE_DETAIL_SWITCH_ANNOTATION_HPP

#include <cstddef>

#include "zorvic/config.hpp"

#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/common_interface_defs.h>
#endif
#if defined(ZORVIC_HAS_TSAN)
#  include <sanitizer/tsan_interface.h>
#endif

namespace zorvic {
namespace coroutines {
namespace detail {

class switch_annotation {
 public:
  // [bottom, bottom + size) is the coroutine's stack.
  void set_stack(const void* bottom, std::size_t size) noexcept {
    stack_bottom_ = bottom;
    stack_size_ = size;
  }

#if defined(ZORVIC_HAS_TSAN)
  void created() noexcept { callee_fiber_ = __tsan_create_fiber(0); }
  void destroyed() noexcept { __tsan_destroy_fiber(callee_fiber_); }
#else
  void created() noexcept {}
  void destroyed() noexcept {}
#endif

  void before_resume() noexcept {
#if defined(ZORVIC_HAS_ASAN)
    __sanitizer_start_switch_fiber(&caller_save_, stack_bottom_, stack_size_);
#endif
#if defined(ZORVIC_HAS_TSAN)
    caller_fiber_ = __tsan_get_current_fiber();  // the resumer may be another thread each time
    __tsan_switch_to_fiber(callee_fiber_, 0);
#endif
  }
  void after_resume() noexcept {
#if defined(ZORVIC_HAS_ASAN)
    __sanitizer_finish_switch_fiber(caller_save_, nullptr, nullptr);
#endif
  }

  void on_first_entry() noexcept {
#if defined(ZORVIC_HAS_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &caller_bottom_, &caller_size_);
#endif
  }

  void before_suspend() noexcept {
#if defined(ZORVIC_HAS_ASAN)
    __sanitizer_start_switch_fiber(&callee_save_, caller_bottom_, caller_size_);
#endif
#if defined(ZORVIC_HAS_TSAN)
    __tsan_switch_to_fiber(caller_fiber_, 0);
#endif
  }
  void after_suspend() noexcept {
#if defined(ZORVIC_HAS_ASAN)
    // Learns the resumer's stack, which may differ from the last one.
    __sanitizer_finish_switch_fiber(callee_save_, &caller_bottom_, &caller_size_);
#endif
  }

  void before_exit() noexcept {
#if defined(ZORVIC_HAS_ASAN)
    __sanitizer_start_switch_fiber(nullptr, caller_bottom_, caller_size_);  // frees the fake stack
#endif
#if defined(ZORVIC_HAS_TSAN)
    __tsan_switch_to_fiber(caller_fiber_, 0);
#endif
  }

  // Public only so that a build without the sanitizers, which never reads them, stays free of
  // unused-field warnings.
  // AddressSanitizer: the coroutine's stack, its last resumer's stack, the fake-stack handles.
  const void* stack_bottom_ = nullptr;
  std::size_t stack_size_ = 0;
  const void* caller_bottom_ = nullptr;
  std::size_t caller_size_ = 0;
  void* caller_save_ = nullptr;
  void* callee_save_ = nullptr;
  // ThreadSanitizer: the coroutine's fiber and its last resumer's.
  void* callee_fiber_ = nullptr;
  void* caller_fiber_ = nullptr;
};

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_SWITCH_ANNOTATION_HPP
