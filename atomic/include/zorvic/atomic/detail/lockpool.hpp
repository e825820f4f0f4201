// The pool of spin locks behind atomic operations the processor cannot perform natively: an
// emulated operation on the object at `address` holds lockpool::scoped_lock(address) for its
// duration. Objects whose addresses are equal modulo 41 share a lock.
//
// A thread must not take a second lock of the pool while it holds one: two addresses of the same
// slot would deadlock it. Locks are not recursive and record no owner.
#ifndef ZORVIC_ATOMIC_DETAIL_LOCKPOOL_HPP
#define ZORVIC_ATOMIC_DETAIL_LOCKPOOL_HPP

#include "zorvic/atomic/config.hpp"

namespace zorvic {
namespace atomics {
namespace detail {

class ZORVIC_ATOMIC_DECL lockpool {
 public:
  class ZORVIC_ATOMIC_DECL scoped_lock {
   public:
    // Takes the lock of `address`; returns once it is held.
    explicit scoped_lock(const volatile void* address) noexcept;
    // Releases it.
    ~scoped_lock() noexcept;

    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;

   private:
    void* lock_;  // the lock byte taken
  };

  // A full, sequentially consistent fence between threads.
  static void thread_fence() noexcept;
  // A fence against a signal handler on the same thread: the compiler moves no memory access
  // across it; no instruction is emitted.
  static void signal_fence() noexcept;
};

}  // namespace detail
}  // namespace atomics
}  // namespace zorvic

#endif  // ZORVIC_ATOMIC_DETAIL_LOCKPOOL_HPP
