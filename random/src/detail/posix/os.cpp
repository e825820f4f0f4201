// Linux: getrandom(2), /dev/urandom and wipe-on-fork anonymous memory.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include "detail/posix/os.hpp"

namespace zorvic {
namespace random {
namespace detail {
namespace os {

int probe_kernel_random() noexcept {
  unsigned char byte;
  // Non-blocking, so that an unseeded pool answers EAGAIN at once instead of waiting here.
  if (::getrandom(&byte, 1, GRND_NONBLOCK) >= 0 || errno == EAGAIN) return 0;
  return -1;
}

long kernel_random(void* buffer, std::size_t size) noexcept {
  return static_cast<long>(::getrandom(buffer, size, 0));
}

int open_urandom() noexcept { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); }

long read(int fd, void* buffer, std::size_t size) noexcept {
  return static_cast<long>(::read(fd, buffer, size));
}

int close(int fd) noexcept {
  // Linux releases the descriptor even when close() is interrupted; a retry could close a
  // descriptor another thread has just been given.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return -1;
}

void* map_wipe_on_fork(std::size_t size) noexcept {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (::madvise(p, size, MADV_WIPEONFORK) != 0) {
    ::munmap(p, size);
    return nullptr;
  }
  return p;
}

void unmap(void* p, std::size_t size) noexcept { ::munmap(p, size); }

calls current = {&probe_kernel_random, &kernel_random, &open_urandom, &read, &close,
                 &map_wipe_on_fork,    &unmap};

}  // namespace os
}  // namespace detail
}  // namespace random
}  // namespace zorvic
