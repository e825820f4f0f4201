// The checking guard: one process-wide flag under its own mutex.
#include "zorvic/contract/checking.hpp"
#include "detail/slots.hpp"

namespace zorvic {
namespace contract {
namespace detail {

// Each guard operation takes the mutex and then touches the flag through its unlocked twin; the
// function-local static is built on first use, so guards work even during static initialization.
checking_flag& checking_state() {
  static checking_flag flag;
  return flag;
}

checking::checking() { init_locked(); }
checking::~checking() { done_locked(); }
bool checking::already() { return already_locked(); }

// The mutex covers just this write, not the guard's lifetime, so conditions can call already().
void checking::init_locked() {
  lock_guard guard(checking_state().lock);
  init_unlocked();
}
void checking::done_locked() {
  lock_guard guard(checking_state().lock);
  done_unlocked();
}
// The answer can be stale on return: two threads may both read false.
bool checking::already_locked() {
  lock_guard guard(checking_state().lock);
  return already_unlocked();
}

void checking::init_unlocked() { checking_state().value = true; }
void checking::done_unlocked() { checking_state().value = false; }
bool checking::already_unlocked() { return checking_state().value; }

}  // namespace detail
}  // namespace contract
}  // namespace zorvic
