// zorvic::thread: a movable handle of a thread started by zorvic_thread, and this_thread.
//
//   zorvic::thread t(work, 42);                        // runs work(42) on a new thread
//   if (!t.timed_join(zorvic::posix_time::ptime::now() + std::chrono::seconds(1))) {
//     t.interrupt();                                   // its next interruptible wait throws
//     t.join();
//   }
//
// A handle that is destroyed or assigned over detaches its thread (the thread runs on). Joining a
// thread from itself throws thread_resource_error with EDEADLK and "zorvic thread: trying joining
// itself", without waiting. thread_interrupted, thrown by the interruptible waits of an
// interrupted thread, ends the thread quietly when it leaves the thread's function; any other
// exception leaving it ends the process (std::terminate).
//
// The members marked ZORVIC_THREAD_DECL are zorvic_thread's; the others are the wrappers that
// zorvic_context and zorvic_coroutine export (link one of them and zorvic_thread).
#ifndef ZORVIC_THREAD_THREAD_HPP
#define ZORVIC_THREAD_THREAD_HPP

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zorvic/thread/config.hpp"
#include "zorvic/thread/detail/mono_platform_timepoint.hpp"
#include "zorvic/thread/detail/thread_data_base.hpp"
#include "zorvic/thread/posix_time.hpp"
#include "zorvic/thread_exception.hpp"

namespace zorvic {

// Thrown by the interruptible waits of a thread whose interruption was requested (the request
// is then consumed).
class ZORVIC_SYMBOL_VISIBLE thread_interrupted {};

// How to start a thread: the stack size (0, the default, leaves it to the system).
class thread_attributes {
 public:
  thread_attributes& set_stack_size(std::size_t bytes) noexcept {
    stack_size_ = bytes;
    return *this;
  }
  std::size_t get_stack_size() const noexcept { return stack_size_; }

 private:
  std::size_t stack_size_ = 0;
};

namespace detail {

// A move token: names the handle to move from.
template <class T>
class thread_move_t {
 public:
  explicit thread_move_t(T& t) noexcept : t_(&t) {}
  T& operator*() const noexcept { return *t_; }
  T* operator->() const noexcept { return t_; }

 private:
  T* t_;
};

}  // namespace detail

class thread {
 public:
  // One word naming a thread; the default-made id names no thread.
  class id {
   public:
    constexpr id() noexcept = default;
    constexpr explicit id(std::uintptr_t value) noexcept : value_(value) {}
    constexpr std::uintptr_t value() const noexcept { return value_; }
    friend constexpr bool operator==(id a, id b) noexcept { return a.value_ == b.value_; }
    friend constexpr bool operator!=(id a, id b) noexcept { return a.value_ != b.value_; }
    friend constexpr bool operator<(id a, id b) noexcept { return a.value_ < b.value_; }
    friend std::ostream& operator<<(std::ostream& os, id i) { return os << i.value_; }

   private:
    std::uintptr_t value_ = 0;
  };

  // A handle of no thread.
  thread() noexcept = default;

  // Starts a thread running f(args...) on copies of f and args. Throws thread_resource_error
  // (11) when the system cannot start one, std::bad_alloc when no record can be made.
  template <class F, class... Args,
            class = std::enable_if_t<!std::is_same<std::decay_t<F>, thread>::value &&
                                     !std::is_same<std::decay_t<F>, thread_attributes>::value>>
  explicit thread(F&& f, Args&&... args)
      : thread_record_(make_record(std::forward<F>(f), std::forward<Args>(args)...)) {
    start_thread();
  }
  template <class F, class... Args>
  thread(const thread_attributes& attributes, F&& f, Args&&... args)
      : thread_record_(make_record(std::forward<F>(f), std::forward<Args>(args)...)) {
    start_thread(attributes);
  }

  // detach(), then drops the record.
  ZORVIC_THREAD_WRAPPERS_DECL ~thread();

  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  // Takes over the source's thread; the source is left empty.
  ZORVIC_THREAD_WRAPPERS_DECL thread(detail::thread_move_t<thread> x) noexcept;
  // detach(), then takes over the source's thread, leaving the source empty.
  ZORVIC_THREAD_WRAPPERS_DECL thread& operator=(detail::thread_move_t<thread> x) noexcept;
  thread(thread&& other) noexcept : thread(other.move()) {}
  thread& operator=(thread&& other) noexcept { return *this = other.move(); }

  ZORVIC_THREAD_WRAPPERS_DECL detail::thread_move_t<thread> move() noexcept;
  ZORVIC_THREAD_WRAPPERS_DECL operator detail::thread_move_t<thread>() noexcept;

  ZORVIC_THREAD_WRAPPERS_DECL void swap(thread& x) noexcept;

  // Compare get_id().
  ZORVIC_THREAD_WRAPPERS_DECL bool operator==(const thread& other) const;
  ZORVIC_THREAD_WRAPPERS_DECL bool operator!=(const thread& other) const;

  // The thread's id; id() for a handle of no thread.
  ZORVIC_THREAD_DECL id get_id() const noexcept;
  bool joinable() const noexcept { return get_id() != id(); }

  // Waits until the thread has ended; the handle is empty afterwards. Nothing happens for a
  // handle of no thread.
  ZORVIC_THREAD_WRAPPERS_DECL void join();
  // True when the thread ended before abs_time (the handle is then empty). Waits in steps of at
  // most 100 ms, re-reading the system clock after each, so a change of the system time takes
  // effect within one step. A time in the past makes one attempt; a handle of no thread gives
  // false at once.
  ZORVIC_THREAD_WRAPPERS_DECL bool timed_join(const posix_time::ptime& abs_time);
  template <class Rep, class Period>
  bool try_join_for(std::chrono::duration<Rep, Period> d) {
    return timed_join(posix_time::ptime::now() + d);
  }

  // The handle no longer owns a joinable thread; the thread runs on and frees its record itself.
  ZORVIC_THREAD_DECL void detach();

  // Asks the thread to stop: its next interruptible wait (sleep, interruption_point) throws
  // thread_interrupted. Nothing happens for a handle of no thread.
  void interrupt() {
    if (thread_record_) thread_record_->interrupt();
  }

  // Waits until abs_time (in steps of at most 100 ms, re-reading the system clock after each);
  // a time in the past returns at once. Throws thread_interrupted when the calling thread is
  // interrupted meanwhile.
  ZORVIC_THREAD_WRAPPERS_DECL static void sleep(const posix_time::ptime& abs_time);
  // Gives up the processor.
  ZORVIC_THREAD_WRAPPERS_DECL static void yield() noexcept;

  // The record (null for a handle of no thread).
  detail::thread_data_base* record() const noexcept { return thread_record_.get(); }

 private:
  template <class F, class... Args>
  static detail::thread_data_ptr make_record(F&& f, Args&&... args) {
    auto call = [fn = std::make_tuple(std::decay_t<F>(std::forward<F>(f)),
                                      std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
      std::apply([](auto& g, auto&... a) { std::move(g)(std::move(a)...); }, fn);
    };
    return detail::make_thread_data(std::move(call));
  }

  // Throw thread_resource_error (11) when start_thread_noexcept fails.
  ZORVIC_THREAD_WRAPPERS_DECL void start_thread();
  ZORVIC_THREAD_WRAPPERS_DECL void start_thread(const thread_attributes& attributes);
  // The self-join check, then one attempt to join by `deadline`; true when that joined.
  ZORVIC_THREAD_WRAPPERS_DECL bool do_try_join_until(const detail::mono_platform_timepoint& deadline);

  // True when the thread was started; the running thread then holds a count of the record.
  ZORVIC_THREAD_DECL bool start_thread_noexcept();
  ZORVIC_THREAD_DECL bool start_thread_noexcept(const thread_attributes& attributes);
  // Returns after the thread ended (true), or at once for a handle of no thread (false).
  ZORVIC_THREAD_DECL bool join_noexcept();
  // False for a handle of no thread or a failed wait; true otherwise, with `joined` telling
  // whether the thread ended (and was joined) by `deadline`.
  ZORVIC_THREAD_DECL bool do_try_join_until_noexcept(const detail::mono_platform_timepoint& deadline,
                                                     bool& joined);

  detail::thread_data_ptr thread_record_;
};

inline void swap(thread& a, thread& b) noexcept { a.swap(b); }

namespace this_thread {

// The calling thread's id, comparable with thread::get_id().
ZORVIC_THREAD_DECL thread::id get_id() noexcept;
// Gives up the processor.
ZORVIC_THREAD_DECL void yield() noexcept;
// Waits until `handle` is signalled (true) or about `deadline` has passed (false); `handle` may
// be invalid_handle_value() (no object). In a thread started by zorvic_thread with interruption
// enabled, a set interruption event is reset and thread_interrupted thrown instead; it is checked
// before waiting, so an elapsed deadline still delivers a pending interruption.
ZORVIC_THREAD_DECL bool interruptible_wait(void* handle, const detail::mono_platform_timepoint& deadline);

// Throws thread_interrupted when the calling thread's interruption was requested.
inline void interruption_point() {
  interruptible_wait(detail::win32::invalid_handle_value(), detail::mono_platform_timepoint(0));
}

inline void sleep(const posix_time::ptime& abs_time) { thread::sleep(abs_time); }
template <class Rep, class Period>
void sleep_for(std::chrono::duration<Rep, Period> d) {
  thread::sleep(posix_time::ptime::now() + d);
}

}  // namespace this_thread

namespace detail {
// The record of the calling thread, or null for a thread zorvic_thread did not start.
ZORVIC_THREAD_DECL thread_data_base* get_current_thread_data() noexcept;
}  // namespace detail

// Hands the lock over to the calling thread's end: then the mutex is unlocked and `cv`
// notified. In a thread zorvic_thread did not start this is std::notify_all_at_thread_exit.
inline void notify_all_at_thread_exit(std::condition_variable& cv, std::unique_lock<std::mutex> lock) {
  if (detail::thread_data_base* self = detail::get_current_thread_data()) {
    self->notify_all_at_thread_exit(&cv, lock.mutex());  // may throw: the lock is still ours then
    lock.release();
  } else {
    std::notify_all_at_thread_exit(cv, std::move(lock));
  }
}

}  // namespace zorvic

#endif  // ZORVIC_THREAD_THREAD_HPP
