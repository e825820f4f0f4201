// The allocator's spin locks: a word taken by exchanging 1 into it while it reads 0 (by a plain
// load and store while the process has a single thread).
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_SPIN_LOCK_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_SPIN_LOCK_HPP

#include <atomic>
#include <cstdint>

// os::process_is_single_threaded(), from the platform's directory that the build names.
#include "single_threaded.hpp"

namespace zorvic {
namespace container {
namespace detail {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "a lock word is 4 bytes");

// Rounds of re-reading between sleeps, and the sleep.
constexpr unsigned spins_per_sleep = 64;
constexpr unsigned spin_sleep_ms = 50;

void acquire_lock_slow(std::atomic<std::uint32_t>& word);

// One attempt: true when the word went from 0 to 1 here. While the process has a single thread no
// other thread can race for the word, so a load and a store take it without the atomic exchange
// (which waits for every earlier load and store of this thread to finish). The word holds 1 while
// it is held either way, and a thread started later sees it as it is (starting a thread orders
// everything its creator did before), so it waits for the release like any other contender. The
// creator cannot start a thread between the load and the store. The signal fence keeps the
// compiler from moving the guarded accesses above the store (a signal handler that finds the word
// held waits, as with the exchange). The single-threaded case is laid out as the straight path.
inline bool try_lock_once(std::atomic<std::uint32_t>& word) {
  if (__builtin_expect(os::process_is_single_threaded(), 1)) {
    if (word.load(std::memory_order_relaxed) != 0) return false;
    word.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
  }
  return word.exchange(1, std::memory_order_acquire) == 0;
}
// post: the word is held (it went from 0 to 1 in this call); never fails.
inline void acquire_lock(std::atomic<std::uint32_t>& word) {
  if (!try_lock_once(word)) acquire_lock_slow(word);
}
inline void release_lock(std::atomic<std::uint32_t>& word) { word.store(0, std::memory_order_release); }

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_SPIN_LOCK_HPP
