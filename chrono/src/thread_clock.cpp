// thread_clock: CPU time of the calling thread.
#include "zorvic/chrono/thread_clock.hpp"

#include "detail/internal_error.hpp"
#include "detail/os.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace zorvic {
namespace chrono {

// Marks the clock as one whose readings do not go back, which holds for the CPU time a thread has
// used.
const bool thread_clock::is_steady = true;

thread_clock& thread_clock::operator=(const thread_clock&) noexcept = default;

thread_clock::time_point thread_clock::now() noexcept {
  std::int64_t ns = 0;
  if (detail::os::current.thread_cpu(&ns) != 0) {
    ZORVIC_CHRONO_CHECK(false, detail::internal_error_text);
    // Once the check above lets the call go on, a failure reads as time zero.
    return time_point();
  }
  return time_point(duration(ns));
}

thread_clock::time_point thread_clock::now(system::error_code& ec) {
  std::int64_t ns = 0;
  // The nonzero result is itself the error number, so it goes on to the report unchanged.
  if (const int error = detail::os::current.thread_cpu(&ns)) {
    ZORVIC_REPORT_FAILURE(ec, error, system::system_category(), "chrono::thread_clock");
    return time_point();
  }
  system::detail::report_success(ec);
  return time_point(duration(ns));
}

}  // namespace chrono
}  // namespace zorvic
