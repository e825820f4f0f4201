// The registry's reader-writer lock: any number of readers at once, or one writer.
//
// Readers announce themselves in one of `stripe_count` counters (each on its own cache line, a
// thread always uses the same one), so parallel lookups do not fight over one word. A writer
// sets the active bit of writer_ and then waits until every stripe is zero; a reader that finds
// the bit set withdraws and sleeps until the writer is gone. Both sides use sequentially
// consistent operations: a reader increments its stripe then reads writer_, a writer sets writer_
// then reads the stripes, so at least one of them sees the other.
//
// Fairness: readers held back by a writer count themselves in waiting_readers_, and a writer does
// not claim the lock while that count is non-zero, so a stream of registrations cannot starve
// lookups; a writer waits for readers already inside and for those a previous writer held back,
// never for readers that arrive after it claimed the lock, so lookups cannot starve it either.
//
// Invariants: writer_ = 2 * generation + active; sum(stripes) counts readers inside or about to
// withdraw; active => no reader is inside once the writer's drain has finished.
#ifndef ZORVIC_TYPE_ERASURE_SRC_DETAIL_RW_LOCK_HPP
#define ZORVIC_TYPE_ERASURE_SRC_DETAIL_RW_LOCK_HPP

#include <atomic>
#include <cstdint>

#include "detail/os.hpp"

namespace zorvic {
namespace type_erasure {
namespace detail {

class rw_lock {
 public:
  // Throws thread_resource_error when the system cannot provide the lock's wait queues.
  rw_lock();
  ~rw_lock();
  rw_lock(const rw_lock&) = delete;
  rw_lock& operator=(const rw_lock&) = delete;

  // Shared ownership. pre: the calling thread holds nothing of this lock; unlock_shared() is
  // called by the same thread.
  void lock_shared() noexcept;
  void unlock_shared() noexcept;

  // Exclusive ownership. pre: the calling thread holds nothing of this lock.
  void lock() noexcept;
  void unlock() noexcept;

  static constexpr unsigned stripe_count = 16;

 private:
  static constexpr std::uint32_t active = 1;
  static constexpr std::size_t cache_line = 64;

  struct alignas(cache_line) stripe {
    std::atomic<std::uint32_t> readers{0};
  };

  stripe& my_stripe() noexcept;
  void lock_shared_slow(stripe& s) noexcept;
  void leave(stripe& s) noexcept;

  stripe stripes_[stripe_count];
  alignas(cache_line) std::atomic<std::uint32_t> writer_{0};
  std::atomic<std::uint32_t> waiting_readers_{0};
  std::atomic<std::uint32_t> drain_{0};  // bumped by readers leaving while a writer is active
  // Where threads sleep on writer_, waiting_readers_ and drain_.
  os::queue* writer_queue_ = nullptr;
  os::queue* waiting_queue_ = nullptr;
  os::queue* drain_queue_ = nullptr;
};

class shared_guard {
 public:
  explicit shared_guard(rw_lock& l) noexcept : l_(l) { l_.lock_shared(); }
  ~shared_guard() { l_.unlock_shared(); }
  shared_guard(const shared_guard&) = delete;
  shared_guard& operator=(const shared_guard&) = delete;

 private:
  rw_lock& l_;
};

class exclusive_guard {
 public:
  explicit exclusive_guard(rw_lock& l) noexcept : l_(l) { l_.lock(); }
  ~exclusive_guard() { l_.unlock(); }
  exclusive_guard(const exclusive_guard&) = delete;
  exclusive_guard& operator=(const exclusive_guard&) = delete;

 private:
  rw_lock& l_;
};

}  // namespace detail
}  // namespace type_erasure
}  // namespace zorvic

#endif  // ZORVIC_TYPE_ERASURE_SRC_DETAIL_RW_LOCK_HPP
