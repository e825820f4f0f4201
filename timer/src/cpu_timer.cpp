// cpu_timer and the free format functions.
#include <sstream>

#include "detail/show_time.hpp"
#include "zorvic/timer/timer.hpp"

namespace zorvic {
namespace timer {

std::string format(const cpu_times& times, short places, const std::string& format) {
  std::stringstream ss(std::ios_base::in | std::ios_base::out);
  // A failed write throws, so the caller never gets a truncated text as a result.
  ss.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  detail::show_time(times, ss, format, places);
  return ss.str();
}

std::string format(const cpu_times& times, short places) {
  return format(times, places, detail::default_format);
}

cpu_timer::cpu_timer() : times_(), is_stopped_(false) { start(); }

cpu_timer& cpu_timer::operator=(const cpu_timer&) noexcept = default;

bool cpu_timer::is_stopped() const noexcept { return is_stopped_; }

// While running, times_ is the start sample, so elapsed time is a fresh sample minus it.
cpu_times cpu_timer::elapsed() const noexcept {
  if (is_stopped_) return times_;
  cpu_times current;
  detail::get_cpu_times(current);
  current.wall -= times_.wall;
  current.user -= times_.user;
  current.system -= times_.system;
  return current;
}

std::string cpu_timer::format(short places, const std::string& format) const {
  // Qualified because the member functions and the parameter of the same name hide the free
  // function.
  return timer::format(elapsed(), places, format);
}

std::string cpu_timer::format(short places) const { return timer::format(elapsed(), places); }

void cpu_timer::start() noexcept {
  is_stopped_ = false;
  detail::get_cpu_times(times_);
}

void cpu_timer::stop() noexcept {
  if (is_stopped_) return;
  is_stopped_ = true;
  cpu_times current;
  detail::get_cpu_times(current);
  // From here on times_ holds elapsed times in place of the start sample.
  times_.wall = current.wall - times_.wall;
  times_.user = current.user - times_.user;
  times_.system = current.system - times_.system;
}

void cpu_timer::resume() noexcept {
  if (!is_stopped_) return;
  // Copied first, since start() overwrites times_. The new start is then moved back by the kept
  // amount: with 5 kept and a sample of 100 it becomes 95, so at 103 elapsed() gives 8.
  const cpu_times kept = times_;
  start();
  times_.wall -= kept.wall;
  times_.user -= kept.user;
  times_.system -= kept.system;
}

}  // namespace timer
}  // namespace zorvic
