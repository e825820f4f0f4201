// Tells AddressSanitizer about every stack switch, so that it knows which stack is current (for
// its stack checks, exceptions and fake frames). Without the sanitizer both calls vanish.
//
// The protocol: before switching, start(&save, destination bottom, destination size) on the
// leaving side; right after arriving, finish(save of the arriving side, &bottom, &size), which
// reports the stack that was left. A side leaving for good passes a null save.
#ifndef ZORVIC_COROUTINE_DETAIL_SWITCH_ANNOTATION_HPP
#define ZORVIC_COROUTINE_DETAIL_SWITCH_ANNOTATION_HPP

#include <cstddef>

#include "zorvic/config.hpp"

#if defined(ZORVIC_HAS_ASAN)
#  include <sanitizer/common_interface_defs.h>
#endif

namespace zorvic {
namespace coroutines {
namespace detail {

struct switch_annotation {
#if defined(ZORVIC_HAS_ASAN)
  static void start(void** save, const void* bottom, std::size_t size) noexcept {
    __sanitizer_start_switch_fiber(save, bottom, size);
  }
  static void finish(void* save, const void** bottom_left, std::size_t* size_left) noexcept {
    __sanitizer_finish_switch_fiber(save, bottom_left, size_left);
  }
#else
  static void start(void**, const void*, std::size_t) noexcept {}
  static void finish(void*, const void**, std::size_t*) noexcept {}
#endif
};

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic

#endif  // ZORVIC_COROUTINE_DETAIL_SWITCH_ANNOTATION_HPP
