// Clocks: the seven clocks, both forms of now(), and the time_t conversions.
#include <chrono>
#include <iostream>
#include <thread>

#include "zorvic/chrono/chrono.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/system/throw_on_error.hpp"

void tour_chrono() {
  namespace zc = zorvic::chrono;
  const auto now = zc::system_clock::now();
  std::cout << "system_clock: " << now.time_since_epoch().count() << " x 100 ns since 1970, time_t "
            << zc::system_clock::to_time_t(now) << '\n';
  // One tick before 1970 is -0.0000001 s: cutting the fraction gives 0, while rounding down would
  // give -1.
  std::cout << "to_time_t(-100 ns) = "
            << zc::system_clock::to_time_t(zc::system_clock::time_point(zc::system_clock::duration(-1)))
            << " (truncated toward zero)\n";

  zorvic::system::error_code ec;
  // The two readings show both error forms: this one reports through ec, the one after the loop
  // takes throw_on_error instead.
  const auto t0 = zc::steady_clock::now(ec);
  // Being volatile, sink must be read and written on each pass, so the loop cannot be optimized
  // away and leave nothing to time.
  volatile double sink = 0;
  for (int i = 0; i < 2000000; ++i) sink = sink + i * 0.5;
  const auto t1 = zc::steady_clock::now(zorvic::throw_on_error());
  const std::chrono::nanoseconds spent = t1 - t0;  // converts to std::chrono
  std::cout << "steady_clock: a loop took " << spent.count() << " ns (ec " << ec.value() << "), or "
            << zc::duration_cast<zc::microseconds>(t1 - t0) << '\n';  // streams with its unit
  std::this_thread::sleep_until(zc::steady_clock::now() + std::chrono::milliseconds(1));
  // The conversion yields the standard clock's own tick, which differs between standard libraries,
  // hence the duration_cast to seconds before printing.
  const std::chrono::system_clock::time_point std_now = zc::system_clock::now();
  std::cout << "system_clock as std::chrono::system_clock: "
            << std::chrono::duration_cast<std::chrono::seconds>(std_now.time_since_epoch()).count() << " s\n";
  std::cout << "thread_clock: " << zc::thread_clock::now().time_since_epoch().count() << " ns of CPU time\n";
  std::cout << "process_real_cpu_clock: " << zc::process_real_cpu_clock::now().time_since_epoch().count()
            << " ns since the library was loaded\n";
  // This count() is a single streamable value that carries all three times, in the order the label
  // gives.
  std::cout << "process_cpu_clock {real;user;system}: "
            << zc::process_cpu_clock::now().time_since_epoch().count() << '\n';
  std::cout << "steady " << (zc::steady_clock::is_steady ? "is" : "is not") << " steady; system "
            << (zc::system_clock::is_steady ? "is" : "is not") << '\n';
}
