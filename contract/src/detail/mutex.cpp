#include "detail/mutex.hpp"

#include "zorvic/thread_exception.hpp"

namespace zorvic {
namespace contract {
namespace detail {
namespace {

// Whether thread_exception's vtable is referenced (and, the class being visible, exported)
// depends on whether the compiler keeps its constructor out of line. This never-called function
// makes every compiler and optimisation level export the same type information.
[[gnu::used]] [[noreturn]] void keep_thread_exception_vtable() {
  throw thread_exception(thread_resource_error::default_value, "");
}

}  // namespace

mutex::~mutex() {
  if (os::event* e = event_.load(std::memory_order_acquire)) os::current.close_event(e);
}

bool mutex::try_lock() noexcept {
  return (state_.fetch_or(locked_bit, std::memory_order_acquire) & locked_bit) == 0;
}

os::event* mutex::event() {
  os::event* e = event_.load(std::memory_order_acquire);
  if (e != nullptr) return e;
  os::event* fresh = os::current.create_event();
  if (fresh == nullptr) throw thread_resource_error();
  // Two first waiters may race; the loser closes its own event and uses the winner's.
  if (event_.compare_exchange_strong(e, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return fresh;
  os::current.close_event(fresh);
  return e;
}

void mutex::lock() {
  if (try_lock()) return;
  os::event* e = event();  // before announcing: a failure leaves the state untouched
  state_.fetch_add(waiter_unit, std::memory_order_release);  // publishes event_ to unlock()
  while ((state_.fetch_or(locked_bit, std::memory_order_acquire) & locked_bit) != 0)
    os::current.wait_event(e);
  state_.fetch_sub(waiter_unit, std::memory_order_relaxed);
}

void mutex::unlock() noexcept {
  // The owner's bit is set, so subtracting it clears it (one locked add, no compare-exchange loop).
  const std::uint32_t before = state_.fetch_sub(locked_bit, std::memory_order_acq_rel);
  if (before >= waiter_unit) os::current.set_event(event_.load(std::memory_order_acquire));
}

}  // namespace detail
}  // namespace contract
}  // namespace zorvic
