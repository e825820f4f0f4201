// What zorvic_thread needs from the operating system besides handles and events
// (detail/handle_os.hpp): threads, and waiting for handles with a monotonic deadline.
// Implemented in detail/<os>/thread_os.cpp.
#ifndef ZORVIC_THREAD_SRC_DETAIL_THREAD_OS_HPP
#define ZORVIC_THREAD_SRC_DETAIL_THREAD_OS_HPP

#include <cstddef>
#include <cstdint>

namespace zorvic {
namespace detail {
namespace thread_os {

// The portable body of every thread: defined by zorvic_thread (thread_start.cpp).
void run_thread(void* record) noexcept;

// pre:  stack_size is 0 (the system's default) or the bytes wanted.
// post: true, the new thread running run_thread(record) and its identifier in *id; or false and
//       no thread.
bool start_thread(std::uintptr_t* id, std::size_t stack_size, void* record) noexcept;

// pre: id names a thread started here and neither joined nor detached.
// post: the thread has ended and its resources are released.
void join_thread(std::uintptr_t id) noexcept;

// pre: as join_thread. post: the thread releases its resources itself when it ends.
void detach_thread(std::uintptr_t id) noexcept;

// post: the calling thread's identifier, never 0, comparable with start_thread's.
std::uintptr_t current_thread_id() noexcept;

// post: the processor was offered to other threads.
void yield() noexcept;

// pre:  handles[0..count) are events or thread handles; count <= 2.
// post: the index of a set handle (the lowest when several are), or `count` once the monotonic
//       counter (nanoseconds) has reached `deadline` with none set (INT64_MAX never does); -1
//       when the system fails the wait.
int wait_any(void* const* handles, std::size_t count, std::int64_t deadline) noexcept;

// The seam white-box tests swap to make a start fail.
struct thread_calls {
  bool (*start_thread)(std::uintptr_t*, std::size_t, void*) noexcept;
  void (*join_thread)(std::uintptr_t) noexcept;
  void (*detach_thread)(std::uintptr_t) noexcept;
  std::uintptr_t (*current_thread_id)() noexcept;
  void (*yield)() noexcept;
  int (*wait_any)(void* const*, std::size_t, std::int64_t) noexcept;
};
extern thread_calls current_thread_calls;

}  // namespace thread_os
}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_SRC_DETAIL_THREAD_OS_HPP
