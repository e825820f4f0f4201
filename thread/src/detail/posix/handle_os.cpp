// Linux: handles are descriptors (zorvic/thread/detail/posix/native_handle.hpp), events are
// eventfds, the counter is CLOCK_MONOTONIC in nanoseconds, the system time CLOCK_REALTIME.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "detail/handle_os.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"

namespace zorvic {
namespace detail {
namespace thread_os {

using win32::fd_from_handle;
using win32::handle_from_fd;

void close_handle(void* h) noexcept {
  // Linux releases the descriptor even when close reports EINTR; retrying could close a
  // descriptor another thread has just been given.
  ::close(fd_from_handle(h));
}

void* duplicate_handle(void* h) noexcept {
  if (!win32::is_valid_handle(h)) return nullptr;
  const int fd = ::fcntl(fd_from_handle(h), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? nullptr : handle_from_fd(fd);
}

void* create_event() noexcept {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd < 0 ? nullptr : handle_from_fd(fd);
}

void set_event(void* h) noexcept {
  const std::uint64_t one = 1;
  // A full count (2^64 - 2 sets without a reset) fails with EAGAIN and leaves the event set.
  while (::write(fd_from_handle(h), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void reset_event(void* h) noexcept {
  std::uint64_t count;
  // EAGAIN: the event was not set.
  while (::read(fd_from_handle(h), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool query_frequency(std::int64_t* frequency) noexcept {
  *frequency = 1000000000;  // the counter counts nanoseconds
  return true;
}

bool query_counter(std::int64_t* counter) noexcept {
  timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *counter = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

std::uint64_t system_time_as_file_time() noexcept {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);  // cannot fail for this clock and a valid pointer
  // 11644473600: the seconds from 1601-01-01 to 1970-01-01 (369 years, 89 of them leap).
  return (static_cast<std::uint64_t>(static_cast<std::int64_t>(ts.tv_sec) + 11644473600)) * 10000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
}

handle_calls current_handle_calls = {
    &close_handle, &duplicate_handle, &create_event,  &set_event,
    &reset_event,  &query_frequency,  &query_counter, &system_time_as_file_time};

}  // namespace thread_os
}  // namespace detail
}  // namespace zorvic
