// What the timer needs from the operating system: the CPU times of the process.
#ifndef ZORVIC_TIMER_SRC_DETAIL_OS_HPP
#define ZORVIC_TIMER_SRC_DETAIL_OS_HPP

#include <cstdint>

namespace zorvic {
namespace timer {
namespace detail {
namespace os {

// pre: both pointers are valid.
// post: true with *user_ns and *system_ns the user-mode and kernel-mode CPU time of the process
//       in nanoseconds, or false when the query fails (outputs unspecified). Thread-safe.
bool process_times(std::int64_t* user_ns, std::int64_t* system_ns) noexcept;

// The seam white-box tests swap to make the query fail or answer canned values.
struct calls {
  bool (*process_times)(std::int64_t* user_ns, std::int64_t* system_ns) noexcept;
};
extern calls current;

}  // namespace os
}  // namespace detail
}  // namespace timer
}  // namespace zorvic

#endif  // ZORVIC_TIMER_SRC_DETAIL_OS_HPP
