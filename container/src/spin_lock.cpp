#include "detail/spin_lock.hpp"

#include "detail/os.hpp"

namespace zorvic {
namespace container {
namespace detail {

// Re-read until the word looks free, then try the exchange again; every 64th failed round
// sleeps 50 ms instead, which lets a preempted holder run on a busy machine.
void acquire_lock_slow(std::atomic<std::uint32_t>& word) {
  for (unsigned rounds = 1;; ++rounds) {
    if (word.load(std::memory_order_relaxed) == 0 && word.exchange(1, std::memory_order_acquire) == 0) return;
    if (rounds % spins_per_sleep == 0) os::current.sleep_ms(spin_sleep_ms);
  }
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic
