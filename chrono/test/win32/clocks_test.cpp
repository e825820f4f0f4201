// The clocks on Windows, against the system's own readings.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "detail/os.hpp"
#include "zorvic/chrono/chrono.hpp"

namespace {

namespace zc = zorvic::chrono;

// Reads the system time as one signed count of 100-ns units since 1601. The high half is widened
// to 64 bits before the shift, since shifting a 32-bit value by 32 is undefined.
std::int64_t filetime_now() {
  FILETIME t;
  ::GetSystemTimeAsFileTime(&t);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// The clock is read between two system readings and must fall within them. Equality is allowed
// because the system time advances in steps, so all three readings can be the same.
TEST(win32_clocks, system_clock_is_the_filetime_since_1970) {
  const std::int64_t before = filetime_now();
  const std::int64_t ours = zc::system_clock::now().time_since_epoch().count();
  const std::int64_t after = filetime_now();
  constexpr std::int64_t since_1601 = 116444736000000000;  // 100-ns units from 1601 to 1970
  EXPECT_GE(ours, before - since_1601);
  EXPECT_LE(ours, after - since_1601);
}

// Comparing time_since_epoch with the raw counter also fixes the epoch: it is where the counter is
// zero. At 10000000 ticks a second ns_per_tick is 100, so a counter of 1234 means 123400 ns.
TEST(win32_clocks, steady_clock_scales_the_performance_counter) {
  LARGE_INTEGER f, c0, c1;
  // ASSERT leaves the test on failure, so the division below does not use an unset frequency.
  ASSERT_TRUE(::QueryPerformanceFrequency(&f));
  const double ns_per_tick = 1e9 / static_cast<double>(f.QuadPart);
  ::QueryPerformanceCounter(&c0);
  const std::int64_t ours = zc::steady_clock::now().time_since_epoch().count();
  ::QueryPerformanceCounter(&c1);
  EXPECT_GE(ours, static_cast<std::int64_t>(static_cast<double>(c0.QuadPart) * ns_per_tick));
  EXPECT_LE(ours, static_cast<std::int64_t>(static_cast<double>(c1.QuadPart) * ns_per_tick));
}

TEST(win32_clocks, process_clocks_are_the_process_times_in_nanoseconds) {
  FILETIME creation, exit, kernel0, user0, kernel1, user1;
  ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel0, &user0));
  // One reading carries real, user and system time together, so a single call between the two
  // GetProcessTimes calls is enough to bracket both CPU times.
  const zc::process_times t = zc::process_cpu_clock::now().time_since_epoch().count();
  ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel1, &user1));
  // FILETIME counts 100-ns units: 156250 units become 15625000 ns.
  auto ns = [](const FILETIME& f) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) *
           100;
  };
  EXPECT_GE(t.user, ns(user0));
  EXPECT_LE(t.user, ns(user1));
  EXPECT_GE(t.system, ns(kernel0));
  EXPECT_LE(t.system, ns(kernel1));
  EXPECT_EQ(t.real % 1000000, 0);  // clock() ticks are milliseconds
}

TEST(win32_clocks, real_cpu_clock_is_the_runtimes_clock) {
  const std::clock_t before = std::clock();
  const std::int64_t ours = zc::process_real_cpu_clock::now().time_since_epoch().count();
  const std::clock_t after = std::clock();
  // The runtime's clock ticks in milliseconds here. clock_t is 32 bits wide on Windows, so it is
  // widened before multiplying: 3000 ticks already give 3000000000, beyond its range.
  EXPECT_GE(ours, static_cast<std::int64_t>(before) * 1000000);
  EXPECT_LE(ours, static_cast<std::int64_t>(after) * 1000000);
}

// Checks the error constant alone; no clock is read and no failing counter is simulated.
TEST(win32_clocks, an_unusable_counter_frequency_is_error_not_supported) {
  EXPECT_EQ(zorvic::chrono::detail::os::frequency_error, ERROR_NOT_SUPPORTED);
}

}  // namespace
