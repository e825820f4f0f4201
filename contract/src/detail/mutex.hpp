// The handler mutexes: non-recursive, an atomic word plus an event made the first time a thread
// has to wait.
#ifndef ZORVIC_CONTRACT_SRC_DETAIL_MUTEX_HPP
#define ZORVIC_CONTRACT_SRC_DETAIL_MUTEX_HPP

#include <atomic>
#include <cstdint>

#include "detail/os.hpp"

namespace zorvic {
namespace contract {
namespace detail {

// state_ = locked_bit | waiters * waiter_unit, where waiters counts the threads between their
// announcement in lock() and their acquisition. waiters > 0 implies event_ != null (a waiter makes
// the event before announcing itself), so unlock() can signal whenever it sees a waiter. Every
// unlock that sees a waiter signals; every signal lets one waiter retry, and a retry that fails
// found the lock held by a thread whose own unlock will signal again: no wake-up is lost.
class mutex {
 public:
  constexpr mutex() noexcept = default;
  ~mutex();
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  // post: the calling thread owns the mutex. Throws thread_resource_error (and then does not own
  // it) when it has to wait and the event cannot be made.
  void lock();
  bool try_lock() noexcept;
  // pre: the calling thread owns the mutex.
  void unlock() noexcept;

 private:
  static constexpr std::uint32_t locked_bit = 1;
  static constexpr std::uint32_t waiter_unit = 2;

  os::event* event();

  std::atomic<std::uint32_t> state_{0};
  std::atomic<os::event*> event_{nullptr};
};

// Holds a mutex for a scope.
class lock_guard {
 public:
  explicit lock_guard(mutex& m) : m_(m) { m_.lock(); }
  ~lock_guard() { m_.unlock(); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;

 private:
  mutex& m_;
};

}  // namespace detail
}  // namespace contract
}  // namespace zorvic

#endif  // ZORVIC_CONTRACT_SRC_DETAIL_MUTEX_HPP
