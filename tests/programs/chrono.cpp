// A user's program on zorvic_chrono: both forms of now() for every clock, the time_t
// conversions and the std::chrono interplay.
#include <chrono>
#include <ctime>

#include "expect.h"
#include "zorvic/chrono/chrono.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace zc = zorvic::chrono;

int main() {
  zorvic::system::error_code ec;
  // The error_code form; the same ec serves the later calls too, so each check directly follows
  // its call and ties a failure to one clock.
  const zc::steady_clock::time_point t0 = zc::steady_clock::now(ec);
  EXPECT(!ec);
  const zc::steady_clock::time_point t1 = zc::steady_clock::now(zorvic::throw_on_error());
  // Equality is allowed because both readings may fall on the same clock tick.
  EXPECT(t1 >= t0);
  const std::chrono::nanoseconds spent = t1 - t0;
  EXPECT(spent.count() >= 0);
  EXPECT(zc::steady_clock::is_steady);

  const zc::system_clock::time_point now = zc::system_clock::now();
  const std::time_t seconds = zc::system_clock::to_time_t(now);
  EXPECT(seconds > 1600000000);  // after September 2020
  // The round trip starts from whole seconds, since now itself may carry a fraction that a time_t
  // cannot hold.
  EXPECT(zc::system_clock::to_time_t(zc::system_clock::from_time_t(seconds)) == seconds);
  const std::chrono::system_clock::time_point std_now = now;  // exact: implicit
  // The cast drops the fraction: 1700000000.9 s counts as 1700000000.
  EXPECT(std::chrono::duration_cast<std::chrono::seconds>(std_now.time_since_epoch()).count() == seconds);

  zc::thread_clock::now(ec);
  EXPECT(!ec);
  zc::process_real_cpu_clock::now(ec);
  EXPECT(!ec);
  zc::process_user_cpu_clock::now(ec);
  EXPECT(!ec);
  zc::process_system_cpu_clock::now(ec);
  EXPECT(!ec);
  zc::process_cpu_clock::now(ec);
  EXPECT(!ec);

  // 1200 ms is 1.2 s, so rounding up gives 2 where a plain duration_cast would give 1.
  EXPECT(zc::ceil<zc::seconds>(zc::milliseconds(1200)) == zc::seconds(2));
  EXPECT(zc::milliseconds(250) + std::chrono::seconds(1) == zc::milliseconds(1250));
  return expect_status();
}
