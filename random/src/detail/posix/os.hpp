// The Linux calls behind the providers (getrandom, /dev/urandom, wipe-on-fork memory). Failures
// return -1 (or null) and leave the reason in errno; every function is thread-safe.
#ifndef ZORVIC_RANDOM_SRC_DETAIL_POSIX_OS_HPP
#define ZORVIC_RANDOM_SRC_DETAIL_POSIX_OS_HPP

#include <cstddef>

namespace zorvic {
namespace random {
namespace detail {
namespace os {

// post: 0 when the kernel's random source can be called (it may still block until seeded),
//       else -1 (ENOSYS when the kernel lacks it).
int probe_kernel_random() noexcept;

// pre: `buffer` holds `size` bytes.
// post: the number of bytes of kernel randomness written (1..size, possibly fewer than asked),
//       or -1 (EINTR when a signal interrupted the wait).
long kernel_random(void* buffer, std::size_t size) noexcept;

// post: a read-only descriptor of the fixed path /dev/urandom (close-on-exec), or -1.
int open_urandom() noexcept;

// pre: `buffer` holds `size` bytes. post: bytes read (0 at end of file), or -1.
long read(int fd, void* buffer, std::size_t size) noexcept;

// post: 0, or -1 when the descriptor could not be released.
int close(int fd) noexcept;

// post: `size` bytes of private zeroed memory that a forked child sees zeroed again, or null
//       when the system cannot provide such memory.
void* map_wipe_on_fork(std::size_t size) noexcept;
// pre: `p` came from map_wipe_on_fork(size).
void unmap(void* p, std::size_t size) noexcept;

// The seam white-box tests swap to make the operating system fail.
struct calls {
  int (*probe_kernel_random)() noexcept;
  long (*kernel_random)(void* buffer, std::size_t size) noexcept;
  int (*open_urandom)() noexcept;
  long (*read)(int fd, void* buffer, std::size_t size) noexcept;
  int (*close)(int fd) noexcept;
  void* (*map_wipe_on_fork)(std::size_t size) noexcept;
  void (*unmap)(void* p, std::size_t size) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace random
}  // namespace zorvic

#endif  // ZORVIC_RANDOM_SRC_DETAIL_POSIX_OS_HPP
