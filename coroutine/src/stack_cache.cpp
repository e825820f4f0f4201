#include "detail/stack_cache.hpp"

#include <atomic>

#include "detail/stack_memory.hpp"
#include "zorvic/coroutine/stack_traits.hpp"

namespace zorvic {
namespace coroutines {
namespace detail {
namespace stack_cache {

namespace {

// Trivially destructible, so that it stays usable while other thread-local objects are destroyed
// (a generator may die in one's destructor); zero at thread start.
struct thread_cache {
  void* stacks[capacity];  // [0, count) held
  std::size_t count;
  bool drain_armed;  // the exit-time drain is registered for this thread
  bool drained;      // the thread is exiting: nothing is kept any more
};

thread_local thread_cache cache;
std::atomic<std::size_t> total{0};

std::size_t mapping_bytes() noexcept { return stack_traits::default_size() + stack_traits::page_size(); }

// Empties the thread's cache when the thread exits (or the process, for the main thread).
struct drain_at_exit {
  ~drain_at_exit() {
    thread_cache& c = cache;
    c.drained = true;
    total.fetch_sub(c.count, std::memory_order_relaxed);
    while (c.count > 0) os::unmap_stack(c.stacks[--c.count], mapping_bytes());
  }
};

void arm_drain() noexcept {
  // Constructed on the first call on each thread, which registers its destructor for the
  // thread's exit.
  static thread_local drain_at_exit drain;
  (void)drain;
}

}  // namespace

void* take() noexcept {
  thread_cache& c = cache;
  if (c.count == 0) return nullptr;
  total.fetch_sub(1, std::memory_order_relaxed);
  return c.stacks[--c.count];
}

bool keep(void* base) noexcept {
  thread_cache& c = cache;
  if (c.drained || c.count == capacity) return false;
  if (!c.drain_armed) {
    arm_drain();
    c.drain_armed = true;
  }
  c.stacks[c.count++] = base;
  total.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::size_t cached_here() noexcept { return cache.count; }

std::size_t cached_total() noexcept { return total.load(std::memory_order_relaxed); }

}  // namespace stack_cache
}  // namespace detail
}  // namespace coroutines
}  // namespace zorvic
