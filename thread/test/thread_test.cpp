// zorvic::thread through a library's exported wrappers (zorvic_context or zorvic_coroutine) and
// zorvic_thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "fd_count.hpp"
#include "zorvic/thread/thread.hpp"

namespace {

using namespace std::chrono_literals;
using zorvic::thread;
using zorvic::posix_time::ptime;

// A door that a test opens for the threads waiting at it.
class gate {
 public:
  // The flag is set under the mutex, so a waiter cannot miss the notification between testing the
  // flag and blocking. It is never cleared, so once open the gate lets every later waiter straight
  // through.
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate covers a gate opened before the wait as well as spurious wakeups.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Joins a thread that is known to end soon by attempts with elapsed deadlines.
bool join_by_attempts(thread& t) {
  // Each attempt has a deadline one second in the past and so does not block; the loop retries
  // about every millisecond for up to 30 s. True means the handle has been joined, false that time
  // ran out.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (t.timed_join(ptime::now() - 1s)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void expect_self_join_error(const zorvic::thread_resource_error& e) {
  EXPECT_EQ(e.code().value(), EDEADLK);
  // Categories are compared by address, since an error category is identified by its object.
  EXPECT_EQ(&e.code().category(), &zorvic::system::generic_category());
  EXPECT_EQ(std::string(e.what()).rfind("zorvic thread: trying joining itself", 0), 0u) << e.what();
}

TEST(thread, runs_the_function_with_copies_of_its_arguments_and_joins) {
  std::atomic<int> result{0};
  std::string text = "abc";
  // The 39 and the three characters of the copied text add up to 42.
  thread t([&result](int a, std::string s) { result = a + static_cast<int>(s.size()); }, 39, text);
  EXPECT_TRUE(t.joinable());
  t.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(t.get_id(), thread::id());
  t.join();  // a handle of no thread: nothing happens
}

TEST(thread, starting_and_joining_leaves_no_descriptor_behind) {
  {
    thread first([] {});  // what the system keeps after a process's first thread stays out of the count
    first.join();
  }
  const auto before = open_descriptor_count();
  for (int i = 0; i < 20; ++i) {
    thread t([] {});
    // Even rounds use join and odd rounds timed_join, ten of each, so a descriptor kept by either
    // path shows up in the final count.
    if (i % 2 == 0) {
      t.join();
    } else {
      ASSERT_TRUE(join_by_attempts(t));
    }
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(thread, ids_match_inside_and_outside_and_equality_compares_ids) {
  std::promise<thread::id> inside;
  // Keeps the thread running while the handles are compared.
  gate g;
  thread t([&] {
    inside.set_value(zorvic::this_thread::get_id());
    g.wait();
  });
  EXPECT_EQ(inside.get_future().get(), t.get_id());
  EXPECT_NE(t.get_id(), zorvic::this_thread::get_id());
  // Two distinct handles without a thread compare equal because both carry the default id; t joins
  // them in that once it has been joined.
  const thread empty1, empty2;
  EXPECT_TRUE(empty1 == empty2);
  EXPECT_FALSE(empty1 != empty2);
  EXPECT_TRUE(t != empty1);
  EXPECT_TRUE(t == t);
  g.open();
  t.join();
  EXPECT_TRUE(t == empty1);
}

TEST(thread, joining_itself_throws_deadlock_and_waits_for_nothing) {
  struct attempt {
    const char* name;
    void (*join)(thread&);
  };
  // The deadlines are an hour away or infinite, so an attempt that really waited would stall the
  // test instead of passing unnoticed.
  const attempt attempts[] = {
      {"join", [](thread& self) { self.join(); }},
      {"timed_join", [](thread& self) { (void)self.timed_join(ptime::now() + std::chrono::hours(1)); }},
      {"timed_join(pos_infin)",
       [](thread& self) { (void)self.timed_join(ptime(zorvic::posix_time::pos_infin)); }},
  };
  for (const attempt& a : attempts) {
    SCOPED_TRACE(a.name);
    // The thread needs the address of t, whose constructor may still be running when the function
    // starts. It therefore waits for the pointer, which is sent once t is complete.
    std::promise<thread*> handle;
    std::promise<bool> thrown;
    thread t([&] {
      thread* self = handle.get_future().get();
      try {
        a.join(*self);
        // Reports a missing exception as a value, so the test fails at the check below and does
        // not block on the future.
        thrown.set_value(false);
      } catch (const zorvic::thread_resource_error& e) {
        expect_self_join_error(e);
        thrown.set_value(true);
      }
    });
    handle.set_value(&t);
    // Waits for the self-join to finish before the real join, so two threads do not use the handle
    // at once. The failed attempt must leave t joinable.
    EXPECT_TRUE(thrown.get_future().get());
    t.join();
  }
}

TEST(thread, timed_join_in_the_past_makes_one_attempt) {
  gate g;
  thread t([&] { g.wait(); });
  const auto start = std::chrono::steady_clock::now();
  // The gate is still closed, so the thread cannot have ended and all three attempts must return
  // false.
  EXPECT_FALSE(t.timed_join(ptime::now() - 1s));
  EXPECT_FALSE(t.timed_join(ptime(zorvic::posix_time::neg_infin)));
  EXPECT_FALSE(t.timed_join(ptime()));  // not_a_date_time
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(t.joinable());
  g.open();
  EXPECT_TRUE(join_by_attempts(t));  // true only once the attempt joined
  EXPECT_FALSE(t.joinable());
}

TEST(thread, timed_join_returns_true_when_the_thread_ends_before_the_deadline) {
  // The thread ends after about 50 ms, far ahead of the 60 s deadline, which leaves wide room for
  // a slow machine.
  thread t([] { std::this_thread::sleep_for(50ms); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(t.timed_join(ptime::now() + 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // as the thread ended, not at the deadline
  EXPECT_FALSE(t.joinable());
}

TEST(thread, timed_join_returns_false_after_the_deadline) {
  gate g;
  thread t([&] { g.wait(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.timed_join(ptime::now() + 250ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);  // system and steady clocks may differ slightly
  EXPECT_TRUE(t.joinable());
  // The relative form behaves the same: a timeout leaves the handle usable, and the join after the
  // gate opens still succeeds.
  EXPECT_FALSE(t.try_join_for(20ms));
  g.open();
  EXPECT_TRUE(t.try_join_for(60s));
}

TEST(thread, timed_join_of_no_thread_is_false_at_once) {
  thread empty;
  // An infinite deadline would block forever if the missing thread were not noticed first.
  EXPECT_FALSE(empty.timed_join(ptime(zorvic::posix_time::pos_infin)));
  EXPECT_FALSE(empty.timed_join(ptime::now() + 1s));
}

TEST(thread, sleep_until_a_past_or_special_time_returns_at_once) {
  // The last entry is the current time, which has been reached by the time sleep gets it.
  const ptime times[] = {ptime::now() - 1s, ptime(zorvic::posix_time::neg_infin), ptime(), ptime::now()};
  const auto start = std::chrono::steady_clock::now();
  for (const ptime& t : times) thread::sleep(t);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(thread, sleep_waits_until_the_time) {
  const auto start = std::chrono::steady_clock::now();
  thread::sleep(ptime::now() + 120ms);  // more than one step of 100 ms
  // The bound is 10 ms below the requested time, as the deadline is on the system clock and the
  // measurement on the steady one.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 110ms);
  zorvic::this_thread::sleep_for(10ms);
  thread::yield();
}

TEST(thread, interrupt_cuts_sleep_short_and_the_interruption_propagates) {
  std::atomic<bool> caught{false}, slept{false};
  std::promise<void> sleeping;
  thread t([&] {
    try {
      // Signalled just before the sleep, so the interruption may arrive before the sleep starts or
      // during it. Both work, because a request stays pending until an interruption point takes
      // it.
      sleeping.set_value();
      // With no end time, only the interruption can end this sleep.
      thread::sleep(ptime(zorvic::posix_time::pos_infin));
      slept = true;
    } catch (const zorvic::thread_interrupted&) {
      caught = true;
    }
  });
  sleeping.get_future().get();
  t.interrupt();
  t.join();
  EXPECT_TRUE(caught);
  EXPECT_FALSE(slept);
}

TEST(thread, an_interruption_leaving_the_function_ends_the_thread_quietly) {
  std::atomic<bool> after{false};
  thread t([&] {
    // Nothing here catches the interruption, so it leaves the function; the thread must end
    // normally, where an exception leaving a std::thread would terminate the process.
    thread::sleep(ptime::now() + std::chrono::hours(1));
    after = true;
  });
  t.interrupt();
  t.join();
  EXPECT_FALSE(after);
}

TEST(thread, a_requested_interruption_waits_for_the_next_interruption_point_and_is_consumed) {
  gate g;
  std::atomic<int> interruptions{0};
  std::atomic<bool> second_point_passed{false};
  thread t([&] {
    // Holds the thread until both requests have been made. The gate waits on a
    // std::condition_variable, which is no interruption point, so the requests stay pending.
    g.wait();
    try {
      zorvic::this_thread::interruption_point();
    } catch (const zorvic::thread_interrupted&) {
      ++interruptions;
    }
    // Were the request still set, this would throw out of the function and second_point_passed
    // would stay false.
    zorvic::this_thread::interruption_point();  // the request was consumed
    second_point_passed = true;
  });
  t.interrupt();
  t.interrupt();  // a set event stays set: two requests before a wait are one
  g.open();
  t.join();
  EXPECT_EQ(interruptions.load(), 1);
  EXPECT_TRUE(second_point_passed);
}

TEST(thread, interruption_point_outside_zorvic_threads_does_nothing) {
  EXPECT_NO_THROW(zorvic::this_thread::interruption_point());
  thread empty;
  EXPECT_NO_THROW(empty.interrupt());
}

TEST(thread, a_moved_from_handle_is_empty) {
  gate g;
  thread a([&] { g.wait(); });
  const thread::id id = a.get_id();
  // The id travels from a to b, on to c by assignment and back to b by the swap, so b is the
  // handle to join at the end.
  thread b(std::move(a));
  EXPECT_EQ(a.get_id(), thread::id());
  EXPECT_EQ(b.get_id(), id);
  thread c(a.move());  // from an empty handle
  EXPECT_FALSE(c.joinable());
  c = std::move(b);
  EXPECT_FALSE(b.joinable());
  EXPECT_EQ(c.get_id(), id);
  zorvic::swap(b, c);
  EXPECT_EQ(b.get_id(), id);
  g.open();
  b.join();
}

TEST(thread, assigning_over_a_handle_detaches_its_thread) {
  gate g;
  std::atomic<bool> first_done{false};
  std::promise<void> ended;
  thread a([&] {
    g.wait();
    first_done = true;
    ended.set_value();
  });
  thread b([] {});
  a = std::move(b);  // the first thread is detached, not joined, and runs on
  // Joins the short second thread. The first is still held at the gate, so a join that waited for
  // it would hang.
  a.join();
  g.open();
  // No handle is left to join, so the promise tells when the detached thread is done. The wait
  // also keeps the locals it uses by reference alive until then.
  ended.get_future().get();
  EXPECT_TRUE(first_done);
}

TEST(thread, destroying_a_handle_detaches_its_thread) {
  gate g;
  // Declared outside the inner scope, like the gate, because the thread outlives its handle and
  // still uses both.
  std::promise<void> ended;
  {
    thread t([&] {
      g.wait();
      ended.set_value();
    });
  }
  g.open();
  EXPECT_EQ(ended.get_future().wait_for(60s), std::future_status::ready);
}

TEST(thread, stack_size_attribute_is_honoured_and_an_impossible_one_fails_with_11) {
  zorvic::thread_attributes attributes;
  attributes.set_stack_size(1 << 20);
  std::atomic<bool> ran{false};
  thread t(attributes, [&] { ran = true; });
  t.join();
  EXPECT_TRUE(ran);

  // Taken after the successful start above, so only the failing one is measured.
  const auto before = open_descriptor_count();
  attributes.set_stack_size(std::numeric_limits<std::size_t>::max() - 15);  // no address space holds it
  try {
    thread u(attributes, [] {});
    ADD_FAILURE() << "started";
  } catch (const zorvic::thread_resource_error& e) {
    EXPECT_EQ(e.code().value(), 11);
    EXPECT_EQ(std::string(e.what()).rfind("zorvic::thread_resource_error", 0), 0u) << e.what();
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(thread, notify_all_at_thread_exit_unlocks_and_notifies_when_the_thread_ends) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  thread t([&] {
    std::unique_lock<std::mutex> lock(m);
    ready = true;
    // Ownership of the lock moves away, so m stays locked until the thread ends.
    zorvic::notify_all_at_thread_exit(cv, std::move(lock));
  });
  {
    // If this side locks first, it waits for the notification; if the thread does, it blocks here
    // until the mutex is released at thread exit. Either way a missing step would hang the test.
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return ready; });
  }
  t.join();
}

TEST(thread, results_are_made_ready_when_the_thread_ends) {
  struct flag_state : zorvic::detail::shared_state_base {
    std::promise<void> done;
    // A promise takes one value only, and a second set_value would throw inside this noexcept
    // function and terminate, so a repeated call cannot go unnoticed.
    void make_ready() noexcept override { done.set_value(); }
  };
  auto state = std::make_shared<flag_state>();
  std::future<void> done = state->done.get_future();
  gate g;
  thread t([&] {
    zorvic::detail::get_current_thread_data()->make_ready_at_thread_exit(state);
    g.wait();
  });
  // The function is still held at the gate, so the registered state must not be ready yet.
  EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
  g.open();
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
  t.join();
}

}  // namespace
