#include "zorvic/coroutine/detail/thread_token.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {

const void* current_thread_token() noexcept {
  static thread_local const char token = 0;
  return &token;
}

}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
