// The lock pool: test-and-test-and-set spin locks, and the fences.
#include "zorvic/atomic/detail/lockpool.hpp"

#include "detail/pool.hpp"

namespace zorvic {
namespace atomics {
namespace detail {

// Zero (all free) from load; never freed.
lock_slot pool[pool_size];

lockpool::scoped_lock::scoped_lock(const volatile void* address) noexcept
    : lock_(&pool[slot_index(address)].state) {
  unsigned char* state = static_cast<unsigned char*>(lock_);
  // Exchange only when the lock looks free, so that waiters do not write the held line.
  while (__atomic_exchange_n(state, static_cast<unsigned char>(1), __ATOMIC_ACQUIRE) != 0) {
    do {
      ZORVIC_SPIN_HINT();
    } while (__atomic_load_n(state, __ATOMIC_RELAXED) != 0);
  }
}

lockpool::scoped_lock::~scoped_lock() noexcept {
  __atomic_store_n(static_cast<unsigned char*>(lock_), static_cast<unsigned char>(0), __ATOMIC_RELEASE);
}

void lockpool::thread_fence() noexcept {
  // A locked exchange on a word of this frame orders all earlier loads and stores before all
  // later ones.
  int dummy = 0;
  __atomic_exchange_n(&dummy, 0, __ATOMIC_SEQ_CST);
}

void lockpool::signal_fence() noexcept { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

}  // namespace detail
}  // namespace atomics
}  // namespace zorvic
