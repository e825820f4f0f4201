// auto_cpu_timer: a cpu_timer that reports when it is destroyed.
#include <iostream>

#include "detail/show_time.hpp"
#include "zorvic/timer/timer.hpp"

namespace zorvic {
namespace timer {

// Every constructor starts the timer again once the format is in place, so that copying the
// format is not measured.
auto_cpu_timer::auto_cpu_timer() : places_(default_places), os_(&std::cout), format_(detail::default_format) {
  start();
}
auto_cpu_timer::auto_cpu_timer(short places)
    : places_(places), os_(&std::cout), format_(detail::default_format) {
  start();
}
auto_cpu_timer::auto_cpu_timer(short places, const std::string& format)
    : places_(places), os_(&std::cout), format_(format) {
  start();
}
auto_cpu_timer::auto_cpu_timer(const std::string& format)
    : places_(default_places), os_(&std::cout), format_(format) {
  start();
}
auto_cpu_timer::auto_cpu_timer(std::ostream& os, short places, const std::string& format)
    : places_(places), os_(&os), format_(format) {
  start();
}
auto_cpu_timer::auto_cpu_timer(std::ostream& os, const std::string& format)
    : places_(default_places), os_(&os), format_(format) {
  start();
}
auto_cpu_timer::auto_cpu_timer(std::ostream& os, short places)
    : places_(places), os_(&os), format_(detail::default_format) {
  start();
}

auto_cpu_timer::auto_cpu_timer(const auto_cpu_timer& other) = default;
auto_cpu_timer& auto_cpu_timer::operator=(const auto_cpu_timer& other) = default;

auto_cpu_timer::~auto_cpu_timer() {
  if (is_stopped()) return;
  stop();
  try {
    detail::show_time(elapsed(), *os_, format_, places_);
  } catch (...) {
    // A report that cannot be written is dropped: a destructor must not throw.
  }
}

void auto_cpu_timer::report() { detail::show_time(elapsed(), *os_, format_, places_); }

std::ostream& auto_cpu_timer::ostream() const noexcept { return *os_; }
short auto_cpu_timer::places() const noexcept { return places_; }
const std::string& auto_cpu_timer::format_string() const noexcept { return format_; }

}  // namespace timer
}  // namespace zorvic
