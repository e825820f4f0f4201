// The once-initialisation: one run, retry after a throwing run, every waiter woken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "detail/once.hpp"
#include "detail/os.hpp"

namespace {

using zorvic::context::detail::call_once;
using zorvic::context::detail::once_completed;
using zorvic::context::detail::once_flag;
using zorvic::context::detail::once_idle;
namespace os = zorvic::context::detail::os;

// Counts the waits on and settings of the flag's event that reach the operating system;
// restores the real calls.
struct counting_os {
  static std::atomic<int> waits;
  static std::atomic<int> wakes;
  os::calls saved = os::current;
  counting_os() {
    waits = 0;
    wakes = 0;
    os::current.wait_event = [](void* event, const once_flag* flag) noexcept {
      ++waits;
      os::wait_event(event, flag);
    };
    os::current.set_event = [](void* event) noexcept {
      ++wakes;
      os::set_event(event);
    };
  }
  ~counting_os() { os::current = saved; }
};
std::atomic<int> counting_os::waits{0};
std::atomic<int> counting_os::wakes{0};

void spin_until(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
  while (word.load() < value) std::this_thread::yield();
}

TEST(once, a_single_caller_runs_the_function_once_without_system_calls) {
  counting_os hooks;
  once_flag flag;
  int runs = 0;
  auto fn = [](void* p) { ++*static_cast<int*>(p); };
  call_once(flag, fn, &runs);
  call_once(flag, fn, &runs);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(flag.status.load(), once_completed);
  EXPECT_EQ(flag.count.load(), 1u);
  EXPECT_EQ(counting_os::waits.load(), 0);
  EXPECT_EQ(counting_os::wakes.load(), 0);
}

// The runner holds on until every other thread has counted itself in, so all of them really
// wait; each must return only after the run, and see its result.
struct race {
  static constexpr int threads = 8;
  once_flag flag;
  std::atomic<int> runs{0};
  int result = 0;  // written by the run, read by everybody afterwards
};

TEST(once, racing_threads_all_return_after_exactly_one_run) {
  counting_os hooks;
  race r;
  auto fn = [](void* p) {
    race* self = static_cast<race*>(p);
    ++self->runs;
    spin_until(self->flag.count, race::threads - 1);  // the others have taken part
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    self->result = 1234;
  };
  std::vector<int> seen(race::threads, 0);
  std::vector<std::thread> pool;
  for (int i = 0; i < race::threads; ++i) {
    pool.emplace_back([&, i] {
      call_once(r.flag, fn, &r);
      seen[i] = r.result;
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(r.runs.load(), 1);
  EXPECT_EQ(r.flag.count.load(), static_cast<std::uint32_t>(race::threads));
  EXPECT_EQ(r.flag.status.load(), once_completed);
  for (int i = 0; i < race::threads; ++i) EXPECT_EQ(seen[i], 1234) << "thread " << i;
  EXPECT_EQ(counting_os::wakes.load(), 1);  // one wake for all waiters
}

TEST(once, a_throwing_run_is_retried_by_another_caller) {
  counting_os hooks;
  struct state {
    once_flag flag;
    std::atomic<int> runs{0};
    int result = 0;
  } s;
  constexpr int threads = 6;
  auto fn = [](void* p) {
    state* self = static_cast<state*>(p);
    if (++self->runs == 1) {
      spin_until(self->flag.count, threads - 1);  // everybody else is waiting on this run
      throw std::runtime_error("first run fails");
    }
    self->result = 99;
  };
  std::atomic<int> caught{0};
  std::vector<int> seen(threads, 0);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      try {
        call_once(s.flag, fn, &s);
      } catch (const std::runtime_error&) {
        ++caught;
        call_once(s.flag, fn, &s);  // the flag is usable again; it completes by now or soon
      }
      seen[i] = s.result;
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(s.runs.load(), 2);
  EXPECT_EQ(caught.load(), 1);
  EXPECT_EQ(s.flag.status.load(), once_completed);
  for (int i = 0; i < threads; ++i) EXPECT_EQ(seen[i], 99) << "thread " << i;
}

TEST(once, the_exception_leaves_the_flag_idle) {
  once_flag flag;
  auto fails = [](void*) { throw std::logic_error("no"); };
  EXPECT_THROW(call_once(flag, fails, nullptr), std::logic_error);
  EXPECT_EQ(flag.status.load(), once_idle);
  int runs = 0;
  call_once(
      flag, [](void* p) { ++*static_cast<int*>(p); }, &runs);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(flag.status.load(), once_completed);
}

TEST(once, a_caller_after_completion_neither_waits_nor_counts) {
  once_flag flag;
  call_once(
      flag, [](void*) {}, nullptr);
  counting_os hooks;
  std::thread late([&] {
    call_once(
        flag, [](void*) { FAIL() << "ran twice"; }, nullptr);
  });
  late.join();
  EXPECT_EQ(flag.count.load(), 1u);
  EXPECT_EQ(counting_os::waits.load(), 0);
  EXPECT_EQ(counting_os::wakes.load(), 0);
}

// Many rounds of fresh flags and a small crowd: nobody may sleep through the completion.
TEST(once, no_waiter_is_left_asleep) {
#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
  constexpr int rounds = 100;
#else
  constexpr int rounds = 500;
#endif
  constexpr int threads = 4;
  for (int round = 0; round < rounds; ++round) {
    once_flag flag;
    std::atomic<int> runs{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        call_once(
            flag, [](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &runs);
      });
    }
    go = true;
    for (auto& t : pool) t.join();
    ASSERT_EQ(runs.load(), 1) << "round " << round;
  }
}

}  // namespace
