// CPU timers: the wall-clock time and the user and kernel CPU time of the process over an
// interval, and their report in a small format language.
//
// Format escapes: %w wall seconds, %u user seconds, %s system seconds, %t user + system seconds,
// %p CPU percentage (total / wall * 100 with one decimal, or "n/a" when either time is 0.001 s or
// less). Any other character, also a '%' not followed by one of the five letters, is copied.
// Places above 9 become 9, below 0 become 6.
//
//   zorvic::timer::auto_cpu_timer t(3);   // prints " 1.500s wall, 1.000s user + ... (83.3%)\n"
#ifndef ZORVIC_TIMER_TIMER_HPP
#define ZORVIC_TIMER_TIMER_HPP

#include <cstdint>
#include <ostream>
#include <string>

#include "zorvic/timer/config.hpp"

namespace zorvic {
namespace timer {

using nanosecond_type = std::int64_t;

struct cpu_times {
  nanosecond_type wall;    // elapsed wall-clock time
  nanosecond_type user;    // user-mode CPU time of the process
  nanosecond_type system;  // kernel-mode CPU time of the process

  void clear() noexcept { wall = user = system = 0; }
};

constexpr short default_places = 6;

ZORVIC_TIMER_DECL std::string format(const cpu_times& times, short places, const std::string& format);
// With the default format " %ws wall, %us user + %ss system = %ts CPU (%p%)\n".
ZORVIC_TIMER_DECL std::string format(const cpu_times& times, short places = default_places);

class ZORVIC_TIMER_DECL cpu_timer {
 public:
  cpu_timer();  // starts the timer
  cpu_timer(const cpu_timer&) = default;
  cpu_timer& operator=(const cpu_timer&) noexcept;

  bool is_stopped() const noexcept;
  // While stopped the stored elapsed times, while running the current sample minus the start.
  cpu_times elapsed() const noexcept;
  std::string format(short places, const std::string& format) const;
  std::string format(short places = default_places) const;

  void start() noexcept;   // a new start sample; earlier elapsed times are lost
  void stop() noexcept;    // keeps the elapsed times; does nothing when stopped
  void resume() noexcept;  // goes on counting after the kept elapsed times; nothing when running

 private:
  cpu_times times_;  // running: the start sample; stopped: the elapsed times
  bool is_stopped_;
};

// A cpu_timer that writes its report to a stream when it is destroyed (unless stopped).
class ZORVIC_TIMER_DECL auto_cpu_timer : public cpu_timer {
 public:
  auto_cpu_timer();
  explicit auto_cpu_timer(short places);
  auto_cpu_timer(short places, const std::string& format);
  explicit auto_cpu_timer(const std::string& format);
  auto_cpu_timer(std::ostream& os, short places, const std::string& format);
  auto_cpu_timer(std::ostream& os, const std::string& format);
  auto_cpu_timer(std::ostream& os, short places);
  auto_cpu_timer(const auto_cpu_timer& other);
  auto_cpu_timer& operator=(const auto_cpu_timer& other);
  // Stops and reports unless stopped; an exception from the stream is dropped.
  ~auto_cpu_timer();

  // Writes elapsed() by the stored places and format; the timer keeps running. Exceptions of
  // the stream pass through.
  void report();

  std::ostream& ostream() const noexcept;
  short places() const noexcept;
  const std::string& format_string() const noexcept;

 private:
  short places_;      // stored as given; clamped only when used
  std::ostream* os_;  // not owned
  std::string format_;
};

}  // namespace timer
}  // namespace zorvic

#endif  // ZORVIC_TIMER_TIMER_HPP
