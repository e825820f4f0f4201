// Linux: POSIX threads; waits are poll(2) on the descriptors, timed against CLOCK_MONOTONIC.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <climits>

#include "detail/thread_os.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"

namespace zorvic {
namespace detail {
namespace thread_os {

// The identifier is carried in one word.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t must fit in a word");

namespace {

void* posix_thread_entry(void* record) {
  run_thread(record);
  return nullptr;
}

pthread_t to_pthread(std::uintptr_t id) noexcept { return static_cast<pthread_t>(id); }

std::int64_t monotonic_ns() noexcept {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Milliseconds for poll until `deadline`, rounded up so that a wait never ends early.
int poll_timeout(std::int64_t deadline) noexcept {
  if (deadline == INT64_MAX) return -1;
  const std::int64_t left = deadline - monotonic_ns();
  if (left <= 0) return 0;
  const std::int64_t ms = (left + 999999) / 1000000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

bool start_thread(std::uintptr_t* id, std::size_t stack_size, void* record) noexcept {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  bool ok = stack_size == 0 || ::pthread_attr_setstacksize(&attributes, stack_size) == 0;
  pthread_t thread;
  ok = ok && ::pthread_create(&thread, &attributes, &posix_thread_entry, record) == 0;
  ::pthread_attr_destroy(&attributes);
  if (ok) *id = static_cast<std::uintptr_t>(thread);
  return ok;
}

void join_thread(std::uintptr_t id) noexcept { ::pthread_join(to_pthread(id), nullptr); }

void detach_thread(std::uintptr_t id) noexcept { ::pthread_detach(to_pthread(id)); }

std::uintptr_t current_thread_id() noexcept { return static_cast<std::uintptr_t>(::pthread_self()); }

void yield() noexcept { ::sched_yield(); }

int wait_any(void* const* handles, std::size_t count, std::int64_t deadline) noexcept {
  pollfd fds[2];
  for (std::size_t i = 0; i < count; ++i) fds[i] = pollfd{win32::fd_from_handle(handles[i]), POLLIN, 0};
  for (;;) {
    const int timeout = poll_timeout(deadline);
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (fds[i].revents & POLLNVAL) return -1;  // not a descriptor
      if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) return static_cast<int>(i);
    }
    // poll counts whole milliseconds of its own clock: go round until the deadline has passed.
    if (timeout == 0 || monotonic_ns() >= deadline) return static_cast<int>(count);
  }
}

thread_calls current_thread_calls = {&start_thread,      &join_thread, &detach_thread,
                                     &current_thread_id, &yield,       &wait_any};

}  // namespace thread_os
}  // namespace detail
}  // namespace zorvic
