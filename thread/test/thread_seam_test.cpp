// The thread handles against an injected OS: failing starts and events, a moved system clock,
// and the record's reference counts under many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fd_count.hpp"
#include "seam.hpp"
#include "zorvic/thread/thread.hpp"

namespace {

using namespace std::chrono_literals;
using zorvic::thread;
using zorvic::posix_time::ptime;

// Searching from position 0 with rfind makes this a starts-with test: it can match only at index
// 0, so any detail text after the class name is accepted.
void expect_resource_error_11(const zorvic::thread_resource_error& e) {
  EXPECT_EQ(e.code().value(), 11);
  EXPECT_EQ(std::string(e.what()).rfind("zorvic::thread_resource_error", 0), 0u) << e.what();
}

// The fixture object is new for each test, so the descriptor baseline is taken before the body
// runs. TearDown runs before the members are destroyed, so the count is compared while restore_
// still exists.
class injected : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(open_descriptor_count(), fds_before_) << "descriptors leaked"; }
  seam::restore_calls restore_;
  const int fds_before_ = open_descriptor_count();
};

// A start failure throws 11 and frees the record with what it held (the callable's captures).
TEST_F(injected, a_failing_start_throws_11_and_leaks_nothing) {
  struct failure {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*inject)();
  };
  const failure failures[] = {
      {"thread creation",
       [] {
         seam::os::current_thread_calls.start_thread = [](std::uintptr_t*, std::size_t, void*) noexcept {
           return false;
         };
       }},
      {"the thread-ended event",
       [] {
         // Static because the replacement call cannot capture. It is set back to 0 at each
         // injection: the first call then makes a real event and the second returns null.
         static int calls;
         calls = 0;  // the interruption event is made first, the thread-ended event second
         seam::os::current_handle_calls.create_event = []() noexcept -> void* {
           return ++calls == 2 ? nullptr : seam::os::create_event();
         };
       }},
      {"the interruption event",
       [] { seam::os::current_handle_calls.create_event = []() noexcept -> void* { return nullptr; }; }},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.name);
    // Declared inside the loop so that its lifetime is a single pass, covering the injection and
    // the checks after it.
    seam::restore_calls restore;
    f.inject();
    // The lambda's copy raises the count to 2. Only when the record and the temporaries are gone
    // does it fall back to 1, which is checked after the try block.
    auto captured = std::make_shared<int>(7);
    std::atomic<bool> ran{false};
    try {
      thread t([captured, &ran] { ran = true; });
      ADD_FAILURE() << "started";
    } catch (const zorvic::thread_resource_error& e) {
      expect_resource_error_11(e);
    }
    EXPECT_EQ(captured.use_count(), 1) << "the record was not destroyed";
    EXPECT_FALSE(ran);
  }
}

// Records made directly: event creation failure in the constructor destroys what was built.
struct counted_record : zorvic::detail::thread_data_base {
  static std::atomic<int> destroyed;
  // C++ runs this destructor only if the base was constructed. An exception from the base
  // constructor therefore leaves the count untouched.
  ~counted_record() override { ++destroyed; }
  void run() override {}
};
std::atomic<int> counted_record::destroyed{0};

TEST_F(injected, event_creation_failure_in_the_record_throws_11) {
  seam::os::current_handle_calls.create_event = []() noexcept -> void* { return nullptr; };
  counted_record::destroyed = 0;
  try {
    zorvic::detail::make_thread_data([] {});
    ADD_FAILURE() << "made";
  } catch (const zorvic::thread_resource_error& e) {
    expect_resource_error_11(e);
  }
  try {
    // The same failure on the stack, without make_thread_data in between: the exception comes
    // straight out of the base constructor.
    counted_record r;
    ADD_FAILURE() << "made";
  } catch (const zorvic::thread_resource_error& e) {
    expect_resource_error_11(e);
  }
  EXPECT_EQ(counted_record::destroyed.load(), 0);  // never built, so never destroyed
}

TEST_F(injected, a_record_starts_with_the_documented_values) {
  // No thread_data_ptr ever refers to this stack record, so its reference count stays 0.
  counted_record r;
  EXPECT_EQ(r.ref_count.load(), 0);
  EXPECT_TRUE(!r.thread_handle);
  EXPECT_EQ(r.os_thread, 0u);
  EXPECT_EQ(r.os_joinable, 0u);
  EXPECT_TRUE(r.storage_map.empty());
  EXPECT_TRUE(r.exit_notifications.empty());
  EXPECT_TRUE(r.exit_ready_states.empty());
  EXPECT_FALSE(!r.interruption_event);
  EXPECT_TRUE(r.interruptible);
  std::mutex m;
  std::condition_variable cv;
  // The record keeps pointers to the two objects, condition variable first and mutex second.
  r.notify_all_at_thread_exit(&cv, &m);
  ASSERT_EQ(r.exit_notifications.size(), 1u);
  EXPECT_EQ(r.exit_notifications[0].first, &cv);
  EXPECT_EQ(r.exit_notifications[0].second, &m);
}

TEST(thread_data_ptr, reference_counts_stay_exact_under_many_threads) {
  counted_record::destroyed = 0;
  // Placed in process heap memory, and not deleted here: the last thread_data_ptr to go destroys
  // the record.
  auto* raw = new (zorvic::detail::process_heap_allocate(sizeof(counted_record))) counted_record;
  {
    zorvic::detail::thread_data_ptr shared(raw);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
      // Each worker's closure holds a count of its own. Every round then adds one for copy, which
      // the move hands on to moved without adding another, and drops it again at the end of the
      // round.
      workers.emplace_back([shared] {
        for (int i = 0; i < 20000; ++i) {
          zorvic::detail::thread_data_ptr copy(shared);
          zorvic::detail::thread_data_ptr moved(std::move(copy));
        }
      });
    }
    for (auto& w : workers) w.join();
    // The joined workers have dropped their captured copies, so only shared is left. Past this
    // scope raw dangles, which is why the last check reads the static counter.
    EXPECT_EQ(raw->ref_count.load(), 1);
    EXPECT_EQ(counted_record::destroyed.load(), 0);
  }
  EXPECT_EQ(counted_record::destroyed.load(), 1);
}

TEST(thread_data_ptr, the_running_thread_and_its_handle_each_hold_a_count) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::int32_t> count_inside;
  thread t([&] {
    count_inside.set_value(zorvic::detail::get_current_thread_data()->ref_count.load());
    released.wait();
  });
  // One count belongs to t and one to the running thread. The number was read inside the thread;
  // the future only carries it here.
  EXPECT_EQ(count_inside.get_future().get(), 2);
  release.set_value();
  t.join();
}

// At namespace scope because the replaced wait is a lambda without captures and can reach only
// static objects.
std::atomic<int> join_waits{0};

TEST_F(injected, timed_join_in_the_past_makes_exactly_one_attempt) {
  join_waits = 0;
  seam::os::current_thread_calls.wait_any = [](void* const* h, std::size_t n, std::int64_t d) noexcept {
    ++join_waits;
    return seam::os::wait_any(h, n, d);
  };
  // release holds the thread inside its function; ended tells that the function has done its work,
  // which comes slightly before the thread can be joined.
  std::promise<void> release;
  std::promise<void> ended;
  thread t([f = release.get_future().share(), &ended] {
    f.wait();
    ended.set_value();
  });
  EXPECT_FALSE(t.timed_join(ptime::now() - 1s));
  EXPECT_EQ(join_waits.load(), 1);
  release.set_value();
  ended.get_future().wait();
  // The thread sets its thread-ended event right after its function; give it the moment.
  int attempts = 0;
  // Counting starts afresh for the loop. If two calls fail and the third joins, attempts is 2 and
  // join_waits is 3.
  join_waits = 0;
  while (!t.timed_join(ptime(zorvic::posix_time::neg_infin))) {
    ++attempts;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(join_waits.load(), attempts + 1);  // one attempt per call, the last one joined
}

// The system clock moves while a wait is under way: the change takes effect within one step.
std::atomic<std::int64_t> clock_shift_100ns{0};
std::atomic<bool> shifted{false};
std::atomic<int> waits_after_shift{0};

class moved_clock : public injected {
 protected:
  // The shared atomics outlive each test, so they are reset here. The base is constructed first,
  // so restore_ exists before any call is replaced.
  moved_clock() {
    clock_shift_100ns = 0;
    shifted = false;
    waits_after_shift = 0;
    seam::os::current_handle_calls.system_time_as_file_time = []() noexcept {
      // A negative shift becomes a huge unsigned value, and the addition wraps around modulo 2^64,
      // which subtracts the amount.
      return seam::os::system_time_as_file_time() + static_cast<std::uint64_t>(clock_shift_100ns.load());
    };
    seam::os::current_thread_calls.wait_any = [](void* const* h, std::size_t n, std::int64_t d) noexcept {
      // Tested on entry, so a wait already under way at the shift is not counted. One may still
      // be: the caller read the old clock, then entered the wait after the shift.
      if (shifted) ++waits_after_shift;
      return seam::os::wait_any(h, n, d);
    };
  }
  // Moves the clock 10 minutes forward after a while, from another thread.
  std::thread shift_later() {
    // The caller must join the returned thread, since destroying a joinable std::thread terminates
    // the process.
    return std::thread([] {
      std::this_thread::sleep_for(150ms);
      // 600 s of 10,000,000 units each is 6,000,000,000, too large for 32 bits, hence the 64-bit
      // factor. It is stored before shifted is set, so a wait that sees the flag cannot precede
      // the move.
      clock_shift_100ns = std::int64_t{600} * 10000000;
      shifted = true;
    });
  }
};

TEST_F(moved_clock, sleep_ends_within_one_step_when_the_clock_passes_its_time) {
  std::thread shifter = shift_later();
  const auto start = std::chrono::steady_clock::now();
  // After about 150 ms the clock jumps 600 s and stands roughly 300 s past this deadline.
  thread::sleep(ptime::now() + 300s);
  shifter.join();
  EXPECT_TRUE(shifted);
  EXPECT_LE(waits_after_shift.load(), 1);  // the step under way when the clock moved, at most
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);
}

TEST_F(moved_clock, timed_join_gives_up_within_one_step_when_the_clock_passes_its_time) {
  std::promise<void> release;
  // The function stays blocked until release is set, so the join below can end only by its
  // deadline.
  thread t([f = release.get_future().share()] { f.wait(); });
  std::thread shifter = shift_later();
  EXPECT_FALSE(t.timed_join(ptime::now() + 300s));
  shifter.join();
  EXPECT_LE(waits_after_shift.load(), 1);
  release.set_value();
  t.join();
}

TEST_F(moved_clock, a_clock_moved_back_lengthens_the_sleep) {
  clock_shift_100ns = -std::int64_t{600} * 10000000;  // ten minutes behind from the start
  std::atomic<bool> woke{false};
  std::promise<void> sleeping;
  thread t([&] {
    sleeping.set_value();
    try {
      thread::sleep(ptime::now() + 50ms);  // ten minutes and 50 ms away on the moved clock
      woke = true;
    } catch (const zorvic::thread_interrupted&) {
    }
  });
  sleeping.get_future().get();
  // Far longer than the 50 ms the sleep would take on an unmoved clock, so an early return would
  // have set woke.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(woke);
  // Without this the join would last the full ten minutes. The exception skips the assignment to
  // woke.
  t.interrupt();
  t.join();
  EXPECT_FALSE(woke);
}

}  // namespace
