// Sampling and the format language.
#include "detail/show_time.hpp"

#include <cstdint>
#include <ios>
#include <sstream>

#include "detail/os.hpp"
#include "zorvic/chrono/system_clocks.hpp"

namespace zorvic {
namespace timer {
namespace detail {
namespace {

// Puts back the stream's format flags and precision when it leaves scope.
class stream_state_saver {
 public:
  explicit stream_state_saver(std::ostream& os) : os_(os), flags_(os.flags()), precision_(os.precision()) {}
  ~stream_state_saver() {
    os_.flags(flags_);
    os_.precision(precision_);
  }
  stream_state_saver(const stream_state_saver&) = delete;
  stream_state_saver& operator=(const stream_state_saver&) = delete;

 private:
  std::ostream& os_;
  std::ios_base::fmtflags flags_;
  std::streamsize precision_;
};

short clamp_places(short places) noexcept {
  if (places > 9) return 9;
  if (places < 0) return 6;
  return places;
}

// (user + system) / 1e9. The sum of two 64-bit counts can leave the 64-bit range, so it is formed
// in integers (exact to the last nanosecond before the division) only when it fits, and in
// double precision otherwise.
double total_seconds(const cpu_times& times) noexcept {
  const std::int64_t u = times.user, s = times.system;
  const bool overflows = s > 0 ? u > INT64_MAX - s : u < INT64_MIN - s;
  if (!overflows) return static_cast<double>(u + s) / 1e9;
  return (static_cast<double>(u) + static_cast<double>(s)) / 1e9;
}

}  // namespace

const std::string default_format(" %ws wall, %us user + %ss system = %ts CPU (%p%)\n");

void get_cpu_times(cpu_times& current) noexcept {
  current.wall = chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t user = 0, system = 0;
  if (os::current.process_times(&user, &system)) {
    current.user = user;
    current.system = system;
  } else {
    current.user = current.system = -1;
  }
}

void show_time(const cpu_times& times, std::ostream& os, const std::string& format, short places) {
  places = clamp_places(places);
  const stream_state_saver saver(os);
  os.setf(std::ios_base::fixed, std::ios_base::floatfield);
  os.precision(places);

  const double wall_sec = static_cast<double>(times.wall) / 1e9;
  const double total_sec = total_seconds(times);

  for (std::string::size_type i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      os << c;
      continue;
    }
    switch (format[i + 1]) {
      case 'w':
        os << wall_sec;
        break;
      case 'u':
        os << static_cast<double>(times.user) / 1e9;
        break;
      case 's':
        os << static_cast<double>(times.system) / 1e9;
        break;
      case 't':
        os << total_sec;
        break;
      case 'p':
        os.precision(1);
        if (wall_sec > 0.001 && total_sec > 0.001) {
          os << (total_sec / wall_sec) * 100.0;
        } else {
          os << "n/a";
        }
        os.precision(places);
        break;
      default:
        os << c;  // a plain '%'; the next character is scanned on its own
        continue;
    }
    ++i;  // the escape letter
  }
}

}  // namespace detail
}  // namespace timer
}  // namespace zorvic
