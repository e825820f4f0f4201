// What the thread handles need from the operating system: handles and events, the monotonic
// counter and the system time. Implemented in detail/<os>/handle_os.cpp and compiled into every
// library that holds the wrappers (each keeps its own hidden copy).
#ifndef ZORVIC_THREAD_SRC_DETAIL_HANDLE_OS_HPP
#define ZORVIC_THREAD_SRC_DETAIL_HANDLE_OS_HPP

#include <cstdint>

namespace zorvic {
namespace detail {
namespace thread_os {

// pre:  h is a valid handle owned by the caller.
// post: h is closed (also when the system reports a failure: it is never retried).
void close_handle(void* h) noexcept;

// post: a new handle of the object h names, not inherited by child processes and owned by the
//       caller; null when h names nothing or the system cannot make one.
void* duplicate_handle(void* h) noexcept;

// post: a new event, manual reset (a set event stays set until reset) and not set; null when
//       the system cannot make one.
void* create_event() noexcept;

// pre: h is an event. post: the event is set.
void set_event(void* h) noexcept;

// pre: h is an event. post: the event is not set.
void reset_event(void* h) noexcept;

// post: true and the counter's ticks per second in *frequency, or false.
bool query_frequency(std::int64_t* frequency) noexcept;

// post: true and the monotonic counter in *counter (ticks of query_frequency()), or false.
bool query_counter(std::int64_t* counter) noexcept;

// post: the system (calendar) time in 100 ns units since 1601-01-01 00:00:00 UTC.
std::uint64_t system_time_as_file_time() noexcept;

// The seam white-box tests swap to inject failures or move the system clock.
struct handle_calls {
  void (*close_handle)(void*) noexcept;
  void* (*duplicate_handle)(void*) noexcept;
  void* (*create_event)() noexcept;
  void (*set_event)(void*) noexcept;
  void (*reset_event)(void*) noexcept;
  bool (*query_frequency)(std::int64_t*) noexcept;
  bool (*query_counter)(std::int64_t*) noexcept;
  std::uint64_t (*system_time_as_file_time)() noexcept;
};
extern handle_calls current_handle_calls;

}  // namespace thread_os
}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_SRC_DETAIL_HANDLE_OS_HPP
