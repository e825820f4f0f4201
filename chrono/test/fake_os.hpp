// Replacement operating-system calls for the white-box tests: each fails or answers as set.
#ifndef ZORVIC_CHRONO_TEST_FAKE_OS_HPP
#define ZORVIC_CHRONO_TEST_FAKE_OS_HPP

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "detail/os.hpp"

namespace fake {

namespace os = zorvic::chrono::detail::os;

struct state {
  int realtime_error = 0;  // errno of a failing calendar reading
  std::int64_t realtime = 0;
  std::int64_t frequency = 1000000000;
  int counter_error = 0;     // errno of a failing counter
  int counter_failures = 0;  // how many calls fail before one succeeds (-1: all)
  int counter_calls = 0;
  std::int64_t counter_value = 0;
  int thread_error = 0;
  int process_error = 0;
  std::int64_t user = 0, system = 0;
  long real = 0;  // -1 fails with real_errno
  int real_errno = 0;
};
inline state current;

inline int realtime(std::int64_t* t100ns) noexcept {
  if (current.realtime_error) return current.realtime_error;
  *t100ns = current.realtime;
  return 0;
}
inline int counter(std::int64_t* frequency, std::int64_t* ticks) noexcept {
  *frequency = current.frequency;
  if (current.frequency <= 0) return 0;  // the counter is not read
  ++current.counter_calls;
  if (current.counter_failures != 0) {
    if (current.counter_failures > 0) --current.counter_failures;
    return current.counter_error;
  }
  *ticks = current.counter_value;
  return 0;
}
inline int thread_cpu(std::int64_t* ns) noexcept {
  if (current.thread_error) return current.thread_error;
  *ns = current.user + current.system;
  return 0;
}
inline int process_cpu(std::int64_t* user, std::int64_t* system) noexcept {
  if (current.process_error) return current.process_error;
  *user = current.user;
  *system = current.system;
  return 0;
}
inline long real_clock() noexcept {
  if (current.real == -1) errno = current.real_errno;
  return current.real;
}

// Installs the fakes for one test and puts the real calls back afterwards.
class seam : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = os::current;
    current = state{};
    os::current = {&realtime, &counter, &thread_cpu, &process_cpu, &real_clock};
  }
  void TearDown() override { os::current = saved_; }

 private:
  os::calls saved_{};
};

}  // namespace fake

#endif  // ZORVIC_CHRONO_TEST_FAKE_OS_HPP
