// The thread handle's wrappers: the checks and exceptions around zorvic_thread's calls, and the
// waiting loops of timed_join() and sleep().
#include <algorithm>
#include <cerrno>

#include "wrappers/platform_time.hpp"
#include "zorvic/thread/thread.hpp"

namespace zorvic {

namespace {

// EDEADLK keeps its meaning on every system (35 on Linux, 36 on Windows), where a bare 36 would
// read "File name too long" on Linux.
[[noreturn]] void throw_self_join() {
  throw thread_resource_error(EDEADLK, "zorvic thread: trying joining itself");
}

detail::mono_platform_timepoint monotonic_deadline(std::int64_t step_ns) noexcept {
  return detail::mono_platform_timepoint(detail::monotonic_now_ns() + step_ns);
}

// The next waiting step: the remaining time, at most 100 ms and at least 0 (an elapsed
// deadline).
std::int64_t next_step(std::int64_t remaining_ns) noexcept {
  return std::clamp(remaining_ns, std::int64_t{0}, detail::max_wait_step_ns);
}

}  // namespace

void thread::start_thread() {
  if (!start_thread_noexcept()) throw thread_resource_error();
}

void thread::start_thread(const thread_attributes& attributes) {
  if (!start_thread_noexcept(attributes)) throw thread_resource_error();
}

thread::~thread() {
  detach();
  thread_record_.reset();
}

thread::thread(detail::thread_move_t<thread> x) noexcept : thread_record_(std::move(x->thread_record_)) {}

thread& thread::operator=(detail::thread_move_t<thread> x) noexcept {
  if (&*x == this) return *this;
  detach();
  thread_record_ = std::move(x->thread_record_);
  return *this;
}

detail::thread_move_t<thread> thread::move() noexcept { return detail::thread_move_t<thread>(*this); }

thread::operator detail::thread_move_t<thread>() noexcept { return move(); }

void thread::swap(thread& x) noexcept { thread_record_.swap(x.thread_record_); }

bool thread::operator==(const thread& other) const { return get_id() == other.get_id(); }

bool thread::operator!=(const thread& other) const { return get_id() != other.get_id(); }

void thread::join() {
  if (get_id() == this_thread::get_id()) throw_self_join();
  join_noexcept();
}

bool thread::do_try_join_until(const detail::mono_platform_timepoint& deadline) {
  if (get_id() == this_thread::get_id()) throw_self_join();
  bool joined = false;
  return do_try_join_until_noexcept(deadline, joined) ? joined : false;
}

bool thread::timed_join(const posix_time::ptime& abs_time) {
  // A handle of no thread can never be joined: waiting until abs_time (for ever with pos_infin)
  // would wait for nothing.
  if (get_id() == id()) return false;
  std::int64_t remaining = detail::remaining_ns(abs_time);
  for (;;) {
    if (do_try_join_until(monotonic_deadline(next_step(remaining)))) return true;
    remaining = detail::remaining_ns(abs_time);
    if (remaining <= 0) return false;
  }
}

void thread::sleep(const posix_time::ptime& abs_time) {
  for (;;) {
    const std::int64_t remaining = detail::remaining_ns(abs_time);
    if (remaining <= 0) return;
    this_thread::interruptible_wait(detail::win32::invalid_handle_value(),
                                    monotonic_deadline(next_step(remaining)));
  }
}

void thread::yield() noexcept { this_thread::yield(); }

}  // namespace zorvic
