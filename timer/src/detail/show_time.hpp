// The timer's internal routines: sampling the times and writing them by a format.
#ifndef ZORVIC_TIMER_SRC_DETAIL_SHOW_TIME_HPP
#define ZORVIC_TIMER_SRC_DETAIL_SHOW_TIME_HPP

#include <ostream>
#include <string>

#include "zorvic/timer/timer.hpp"

namespace zorvic {
namespace timer {
namespace detail {

// The default report format, built when the library is loaded.
extern const std::string default_format;

// post: wall from the steady clock; user and system from the process, or both -1 when the
//       process times cannot be read.
void get_cpu_times(cpu_times& current) noexcept;

// Writes `times` to `os` by `format` with `places` decimals (clamped to 0..9, negative gives 6);
// the stream's flags and precision are restored, also when the stream throws.
void show_time(const cpu_times& times, std::ostream& os, const std::string& format, short places);

}  // namespace detail
}  // namespace timer
}  // namespace zorvic

#endif  // ZORVIC_TIMER_SRC_DETAIL_SHOW_TIME_HPP
