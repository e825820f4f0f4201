// The seven clocks read through the public interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <type_traits>
#include <vector>

#include "zorvic/chrono/chrono.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace {

namespace zc = zorvic::chrono;
using zorvic::system::error_code;
using zorvic::system::generic_category;
using zorvic::system::system_category;

// The tests below rely on this period: they multiply a count by 100 to get nanoseconds and by
// 10000000 to turn seconds into counts.
static_assert(std::is_same<zc::system_clock::period, std::ratio<1, 10000000>>::value, "100 ns");
static_assert(std::is_same<zc::steady_clock::period, std::nano>::value, "1 ns");
static_assert(std::is_same<zc::system_clock::rep, std::int64_t>::value, "signed 64-bit");
static_assert(std::is_same<zc::process_cpu_clock::rep, zc::process_times>::value, "three counts");
static_assert(std::is_empty<zc::steady_clock>::value, "clocks are empty");

std::int64_t thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Widening tv_sec before the multiplication keeps the product in 64 bits even where time_t is
  // narrower.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Burns `ms` milliseconds of the calling thread's CPU time in user mode (however long that
// takes on a loaded machine).
void spin_cpu(int ms) {
  // The deadline is set in CPU time, not wall time, so being preempted does not shorten the work.
  // For 50 ms it lies 50000000 ns past the current reading.
  const std::int64_t until = thread_cpu_ns() + std::int64_t{ms} * 1000000;
  // Volatile makes each addition count as an effect, so the optimizer cannot drop the inner loop.
  volatile std::uint64_t sink = 0;
  while (thread_cpu_ns() < until) {
    for (int i = 0; i < 200000; ++i) sink = sink + i;  // long enough that the clock calls cost little
  }
}

TEST(clocks, is_steady_values) {
  // The calendar can be set back while the program runs, so this clock is the one that must not
  // claim to be steady.
  EXPECT_FALSE(zc::system_clock::is_steady);
  EXPECT_TRUE(zc::steady_clock::is_steady);
  EXPECT_TRUE(zc::thread_clock::is_steady);
  EXPECT_TRUE(zc::process_real_cpu_clock::is_steady);
  EXPECT_TRUE(zc::process_user_cpu_clock::is_steady);
  EXPECT_TRUE(zc::process_system_cpu_clock::is_steady);
  EXPECT_TRUE(zc::process_cpu_clock::is_steady);
}

TEST(clocks, assignment_returns_the_clock) {
  zc::steady_clock a, b;
  // Comparing addresses shows that the assignment returns a reference to its left operand and not
  // a copy.
  EXPECT_EQ(&(a = b), &a);
  zc::process_cpu_clock c, d;
  EXPECT_EQ(&(c = d), &c);
}

TEST(system_clock, agrees_with_the_calendar) {
  const auto before = std::chrono::system_clock::now();
  const auto t = zc::system_clock::now();
  const auto after = std::chrono::system_clock::now();
  // One count is 100 ns, so this brings the reading to the unit of the two std readings around it.
  const std::int64_t ours_ns = t.time_since_epoch().count() * 100;
  const std::int64_t lo =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  const std::int64_t hi =
      std::chrono::duration_cast<std::chrono::nanoseconds>(after.time_since_epoch()).count();
  // Cutting to whole 100 ns counts can put the reading up to 99 ns below the earlier std one: 1250
  // ns becomes 12 counts, or 1200 ns. Cutting does not raise a value, so the upper bound needs no
  // slack.
  EXPECT_GE(ours_ns, lo - 100);
  EXPECT_LE(ours_ns, hi);
  const std::int64_t secs = zc::system_clock::to_time_t(t);
  // The slack covers the fraction lost in to_time_t and a second boundary crossed before std::time
  // is called.
  EXPECT_LE(std::abs(secs - static_cast<std::int64_t>(std::time(nullptr))), 2);
}

TEST(system_clock, time_t_conversions_truncate_toward_zero) {
  using tp = zc::system_clock::time_point;
  using d = zc::system_clock::duration;
  EXPECT_EQ(zc::system_clock::from_time_t(0).time_since_epoch().count(), 0);
  // The negative rows tell truncation from rounding down: -19999999 counts are -1.9999999 s, which
  // must give -1 and not -2, and -1 count must give 0.
  struct {
    std::int64_t count;
    std::int64_t seconds;
  } const cases[] = {{0, 0},
                     {-1, 0},
                     {9999999, 0},
                     {10000000, 1},
                     {-10000000, -1},
                     {-19999999, -1},
                     {INT64_MAX, INT64_MAX / 10000000},
                     {INT64_MIN, INT64_MIN / 10000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(zc::system_clock::to_time_t(tp(d(c.count))), c.seconds);
  }
  // The last two values are the largest and smallest whole seconds whose count still fits in 64
  // bits. One second further out, the multiplication by 10000000 would overflow.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{1700000000},
                         INT64_MAX / 10000000, INT64_MIN / 10000000}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(zc::system_clock::from_time_t(t).time_since_epoch().count(), t * 10000000);
    EXPECT_EQ(zc::system_clock::to_time_t(zc::system_clock::from_time_t(t)), t);
  }
}

TEST(system_clock, reporting_form_clears_the_code) {
  // Starting from a nonzero value in the other category shows that success replaces both the value
  // and the category.
  error_code ec(5, generic_category());
  const auto t = zc::system_clock::now(ec);
  EXPECT_EQ(ec.value(), 0);
  EXPECT_EQ(&ec.category(), &system_category());
  EXPECT_GT(t.time_since_epoch().count(), 0);
  // The sentinel stands where an error_code would and asks for an exception on failure. A
  // successful reading comes back as usual.
  EXPECT_GT(zc::system_clock::now(zorvic::throw_on_error()).time_since_epoch().count(), 0);
}

TEST(steady_clock, never_decreases_and_matches_std) {
  auto last = zc::steady_clock::now();
  for (int i = 0; i < 100000; ++i) {
    const auto t = zc::steady_clock::now();
    // Equal neighbours are allowed, since two reads can fall on the same nanosecond. ASSERT ends
    // the test at the first step back instead of repeating the message for the rest of the loop.
    ASSERT_GE(t, last);
    last = t;
  }
  // The reading is enclosed between two std readings, so the raw counts can be compared without a
  // tolerance, provided both clocks share their epoch and unit.
  const auto a = std::chrono::steady_clock::now();
  const auto t = zc::steady_clock::now();
  const auto b = std::chrono::steady_clock::now();
  // Both read CLOCK_MONOTONIC in nanoseconds.
  EXPECT_GE(t.time_since_epoch().count(), a.time_since_epoch().count());
  EXPECT_LE(t.time_since_epoch().count(), b.time_since_epoch().count());
}

TEST(steady_clock, reporting_form_clears_an_earlier_failure) {
  error_code ec(22, generic_category());
  const auto t = zc::steady_clock::now(ec);
  EXPECT_EQ(ec.value(), 0);
  EXPECT_EQ(&ec.category(), &system_category());
  EXPECT_GT(t.time_since_epoch().count(), 0);
  // The reading t was taken earlier on the same clock, so it is a lower bound here.
  EXPECT_GE(zc::steady_clock::now(zorvic::throw_on_error()), t);
}

TEST(steady_clock, concurrent_readers_each_see_a_monotonic_clock) {
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    // Each thread compares a reading with its own previous one, so no order between threads is
    // assumed.
    threads.emplace_back([&ok] {
      auto last = zc::steady_clock::now();
      for (int i = 0; i < 20000; ++i) {
        error_code ec;
        // Odd turns use the plain form and even turns the reporting one, so the order must also
        // hold from one form to the other.
        const auto t = (i % 2) ? zc::steady_clock::now() : zc::steady_clock::now(ec);
        // Several threads may clear the flag at once, which is why it is atomic. It is not set
        // back to true, so one bad reading in any thread is enough to fail the test.
        if (t < last || ec) ok = false;
        last = t;
        (void)zc::thread_clock::now();
      }
    });
  }
  // The flag is final only after all threads have ended, and destroying a thread that is still
  // joinable would terminate the program.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(ok);
}

TEST(thread_clock, counts_the_calling_threads_cpu_time) {
  const auto t0 = zc::thread_clock::now();
  spin_cpu(20);
  const auto t1 = zc::thread_clock::now();
  // The two readings enclose the spin, which does not return before the thread has used 20 ms of
  // CPU time, so no tolerance is needed.
  EXPECT_GE((t1 - t0).count(), 20000000);
  // A sleeping thread gains (almost) no CPU time.
  const auto s0 = zc::thread_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto s1 = zc::thread_clock::now();
  // The limit lies well below the 30 ms slept, so a clock that counted wall time would fail here.
  EXPECT_LT((s1 - s0).count(), 10000000);

  error_code ec(1, generic_category());
  EXPECT_GE(zc::thread_clock::now(ec), t1);
  EXPECT_FALSE(ec);
}

TEST(process_clocks, real_time_follows_the_wall_clock) {
  // The wall interval encloses the real one, so that a preemption between the two readings
  // cannot make the real interval the longer.
  const auto w0 = std::chrono::steady_clock::now();
  const auto r0 = zc::process_real_cpu_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto r1 = zc::process_real_cpu_clock::now();
  const auto w1 = std::chrono::steady_clock::now();
  const std::int64_t real = (r1 - r0).count();
  const std::int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(w1 - w0).count();
  // One millisecond tick of slack is left below the 50 ms slept.
  EXPECT_GE(real, 49000000);
  // Whole ticks can make the interval look longer than it was: readings taken at 0.9 and 51.0 ms
  // count as 0 and 51.
  EXPECT_LE(real, wall + 2000000);  // millisecond ticks
  EXPECT_EQ(r1.time_since_epoch().count() % 1000000, 0);
  EXPECT_GE(r0.time_since_epoch().count(), 0);  // counted since the library was loaded
}

TEST(process_clocks, cpu_times_grow_with_work) {
  const auto u0 = zc::process_user_cpu_clock::now();
  const auto c0 = zc::process_cpu_clock::now();
  spin_cpu(50);  // well above the 10 ms steps in which some systems count CPU time
  const auto u1 = zc::process_user_cpu_clock::now();
  const auto c1 = zc::process_cpu_clock::now();
  // The spin is user time, but the kernel may book a little of it as system time.
  EXPECT_GE((u1 - u0).count(), 10000000);
  const zc::process_times d = (c1 - c0).count();
  // The sum does not depend on how the kernel splits the work between user and system time, so its
  // bound can be tighter than the one for user time alone.
  EXPECT_GE(d.user + d.system, 19000000);
  EXPECT_GE(d.real, 10000000);  // wall time is at least the CPU time of one thread
  EXPECT_GE(d.system, 0);
  EXPECT_GE(zc::process_system_cpu_clock::now().time_since_epoch().count(), 0);

  error_code ec(1, generic_category());
  const auto c2 = zc::process_cpu_clock::now(ec);
  EXPECT_FALSE(ec);
  EXPECT_GE(c2.time_since_epoch().count().user, c1.time_since_epoch().count().user);
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not form one list.
  for (auto* f :
       {+[](error_code& e) { return zc::process_user_cpu_clock::now(e).time_since_epoch().count(); },
        +[](error_code& e) { return zc::process_system_cpu_clock::now(e).time_since_epoch().count(); },
        +[](error_code& e) { return zc::process_real_cpu_clock::now(e).time_since_epoch().count(); }}) {
    // The code is set again on each turn because the call before it cleared it.
    ec.assign(1, generic_category());
    EXPECT_GE(f(ec), 0);
    EXPECT_FALSE(ec);
    EXPECT_GE(f(zorvic::throw_on_error()), 0);
  }
}

}  // namespace
