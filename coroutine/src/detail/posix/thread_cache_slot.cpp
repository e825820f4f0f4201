// POSIX: the cache is a thread-local object, drained by the destructor of a second one that is
// made on the first arm_drain() call of each thread.
#include "detail/thread_cache_slot.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {
namespace os {

namespace {

// Trivially destructible, so that it stays usable while other thread-local objects are destroyed
// (a generator may die in one's destructor); zero at thread start.
thread_local stack_cache::thread_cache cache;

struct drain_at_exit {
  ~drain_at_exit() { stack_cache::drain(cache); }
};

}  // namespace

stack_cache::thread_cache* thread_cache_here() noexcept { return &cache; }

bool arm_drain() noexcept {
  // Constructed on the first call on each thread, which registers its destructor for the
  // thread's exit.
  static thread_local drain_at_exit drain;
  (void)drain;
  return true;
}

}  // namespace os
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
