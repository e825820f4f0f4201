// What the clocks need from the operating system. Every function is thread-safe and reports a
// failure as an error value of the system category (0 is success: errno on POSIX,
// GetLastError() on Windows), except where its contract says otherwise.
#ifndef ZORVIC_CHRONO_SRC_DETAIL_OS_HPP
#define ZORVIC_CHRONO_SRC_DETAIL_OS_HPP

#include <cstdint>

namespace zorvic {
namespace chrono {
namespace detail {
namespace os {

// pre: `t100ns` is valid.
// post: 0 and *t100ns = the calendar time in 100-ns units since 1970-01-01 00:00 UTC, or an errno
//       value (EOVERFLOW: the time does not fit the system's time type).
int realtime(std::int64_t* t100ns) noexcept;

// The error value (system category) of a counter whose frequency is unusable.
extern const int frequency_error;

// One reading of the monotonic counter, with its frequency queried afresh (one call, so that a
// reading costs no more than the counter itself).
// pre: both pointers are valid.
// post: *frequency = the counter's ticks per second, or 0 when it cannot be obtained (then the
//       counter is not read and the result is 0); otherwise 0 with *ticks = the counter (never
//       decreasing), or an error value.
int counter(std::int64_t* frequency, std::int64_t* ticks) noexcept;

// post: 0 and *ns = user plus kernel CPU time of the calling thread, or an error value.
int thread_cpu(std::int64_t* ns) noexcept;

// post: 0 with *user_ns and *system_ns the user-mode and kernel-mode CPU time of the process,
//       or an error value.
int process_cpu(std::int64_t* user_ns, std::int64_t* system_ns) noexcept;

// Milliseconds of elapsed real time of the process, as the C runtime's clock() counts them.
constexpr long real_ticks_per_second = 1000;
// post: the elapsed real time in ticks of real_ticks_per_second, or -1 with errno set.
long real_clock() noexcept;

// The seam white-box tests swap to make the operating system fail.
struct calls {
  int (*realtime)(std::int64_t* t100ns) noexcept;
  int (*counter)(std::int64_t* frequency, std::int64_t* ticks) noexcept;
  int (*thread_cpu)(std::int64_t* ns) noexcept;
  int (*process_cpu)(std::int64_t* user_ns, std::int64_t* system_ns) noexcept;
  long (*real_clock)() noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace chrono
}  // namespace zorvic

#endif  // ZORVIC_CHRONO_SRC_DETAIL_OS_HPP
