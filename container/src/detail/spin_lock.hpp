// The allocator's spin locks: a word taken by exchanging 1 into it while it reads 0.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_SPIN_LOCK_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_SPIN_LOCK_HPP

#include <atomic>
#include <cstdint>

namespace zorvic {
namespace container {
namespace detail {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "a lock word is 4 bytes");

// Rounds of re-reading between sleeps, and the sleep.
constexpr unsigned spins_per_sleep = 64;
constexpr unsigned spin_sleep_ms = 50;

void acquire_lock_slow(std::atomic<std::uint32_t>& word);
// post: the word is held (it went from 0 to 1 in this call); never fails.
inline void acquire_lock(std::atomic<std::uint32_t>& word) {
  if (word.exchange(1, std::memory_order_acquire) != 0) acquire_lock_slow(word);
}
inline void release_lock(std::atomic<std::uint32_t>& word) { word.store(0, std::memory_order_release); }

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_SPIN_LOCK_HPP
