// The lock pool: test-and-test-and-set spin locks, and the fences.
#include "zorvic/atomic/detail/lockpool.hpp"

#include <atomic>

#include "detail/pool.hpp"

namespace zorvic {
namespace atomics {
namespace detail {
namespace {

// The processor's spin-wait hint.
inline void pause() noexcept { __builtin_ia32_pause(); }

}  // namespace

// Zero (all free) from load; never freed.
lock_slot pool[pool_size];

lockpool::scoped_lock::scoped_lock(const volatile void* address) noexcept
    : lock_(&pool[slot_index(address)].state) {
  auto& state = *static_cast<std::atomic<unsigned char>*>(lock_);
  // Exchange only when the lock looks free, so that waiters do not write the held line.
  while (state.exchange(1, std::memory_order_acquire) != 0) {
    do {
      pause();
    } while (state.load(std::memory_order_relaxed) != 0);
  }
}

lockpool::scoped_lock::~scoped_lock() noexcept {
  static_cast<std::atomic<unsigned char>*>(lock_)->store(0, std::memory_order_release);
}

void lockpool::thread_fence() noexcept {
  // A locked exchange on a word of this frame orders all earlier loads and stores before all
  // later ones.
  std::atomic<int> dummy{0};
  dummy.exchange(0, std::memory_order_seq_cst);
}

void lockpool::signal_fence() noexcept { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace detail
}  // namespace atomics
}  // namespace zorvic
