// POSIX: a handle is a file descriptor carried in the pointer as fd + 1.
//
// The encoding keeps the two invalid handle values invalid and every descriptor valid:
//   null                  <-> fd -1 (no descriptor)
//   all bits set          <-> fd 2^N - 2, never a descriptor (descriptors are ints below INT_MAX)
//   fd 0, 1, 2, ...       <-> 1, 2, 3, ...
// Closing a handle is close(2); duplicating it is fcntl(F_DUPFD_CLOEXEC); an event (the thread's
// interruption event, the "thread ended" signal) is an eventfd, set by writing 1 and reset by
// reading the count, so a set event stays set until reset.
#ifndef ZORVIC_THREAD_DETAIL_POSIX_NATIVE_HANDLE_HPP
#define ZORVIC_THREAD_DETAIL_POSIX_NATIVE_HANDLE_HPP

#include <cstdint>

namespace zorvic {
namespace detail {
namespace win32 {

// pre: fd >= -1. post: the handle carrying `fd` (null for -1).
inline void* handle_from_fd(int fd) noexcept {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::intptr_t>(fd) + 1));
}

// pre: h is null or a handle_from_fd() result. post: its descriptor (-1 for null).
inline int fd_from_handle(void* h) noexcept {
  return static_cast<int>(static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(h)) - 1);
}

}  // namespace win32
}  // namespace detail
}  // namespace zorvic

#endif  // ZORVIC_THREAD_DETAIL_POSIX_NATIVE_HANDLE_HPP
