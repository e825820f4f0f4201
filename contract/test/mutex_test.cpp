// White-box: the handler mutexes, their lazily made event and its failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "detail/mutex.hpp"
#include "detail/os.hpp"
#include "detail/slots.hpp"
#include "zorvic/contract/failure.hpp"
#include "zorvic/thread_exception.hpp"

namespace {

namespace os = zorvic::contract::detail::os;
using zorvic::contract::detail::lock_guard;
using zorvic::contract::detail::mutex;
using zorvic::contract::detail::slot_id;

std::atomic<int> events_made{0};
std::atomic<int> events_closed{0};
// SetUp fills this before each test, so the counting functions can forward to the real calls even
// while os::current points at them.
os::calls real_calls{};
os::event* no_event() noexcept { return nullptr; }
os::event* counted_event() noexcept {
  events_made.fetch_add(1);
  return real_calls.create_event();
}
void counted_close(os::event* e) noexcept {
  events_closed.fetch_add(1);
  real_calls.close_event(e);
}

class event_seam : public ::testing::Test {
 protected:
  // The counters are globals shared by the tests, so each test starts them again at zero.
  void SetUp() override {
    real_calls = os::current;
    events_made = 0;
    events_closed = 0;
  }
  // Runs after the test body's locals are gone, so a mutex in a test is destroyed while the
  // replaced calls are still in place.
  void TearDown() override { os::current = real_calls; }
};

TEST_F(event_seam, event_creation_failure_throws_thread_resource_error_and_changes_nothing) {
  os::current.create_event = &no_event;
  mutex m;
  // A free mutex is taken without an event, so this succeeds although none can be made.
  m.lock();
  try {
    m.lock();  // has to wait, so it needs the event
    ADD_FAILURE() << "no exception";
  } catch (const zorvic::thread_resource_error& e) {
    EXPECT_EQ(e.code().value(), 11);
    EXPECT_EQ(e.code().category(), zorvic::system::generic_category());
    // 29 is the length of the name, so only the start of the text is compared and more may follow
    // it.
    EXPECT_EQ(std::strncmp(e.what(), "zorvic::thread_resource_error", 29), 0) << e.what();
  }
  // The failed lock left the first one in force: the mutex is still held, and a single unlock
  // frees it.
  EXPECT_FALSE(m.try_lock());
  m.unlock();
  EXPECT_TRUE(m.try_lock());
  m.unlock();

  // Once the system can make one again, contention works.
  os::current.create_event = &counted_event;
  m.lock();
  // The main thread holds m, so the waiter has to make an event. Unlocking before events_made
  // rises could let it in uncontended, and the count would stay 0.
  std::thread waiter([&] { lock_guard g(m); });
  while (events_made.load() == 0) std::this_thread::yield();
  m.unlock();
  waiter.join();
  EXPECT_EQ(events_made.load(), 1);
}

TEST_F(event_seam, no_event_without_contention) {
  os::current.create_event = &counted_event;
  mutex m;
  for (int i = 0; i < 1000; ++i) {
    lock_guard g(m);
  }
  EXPECT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());  // not recursive
  m.unlock();
  EXPECT_EQ(events_made.load(), 0);
}

TEST_F(event_seam, contended_increments_are_exclusive_and_one_event_is_kept) {
  os::current.create_event = &counted_event;
  os::current.close_event = &counted_close;
  constexpr int threads = 8;
#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
  // 8 threads make 40000 increments here and 400000 in other builds; both fit a 32-bit long.
  constexpr int rounds = 5000;
#else
  constexpr int rounds = 50000;
#endif
  long counter = 0;  // plain: only the mutex protects it
  {
    // The inner block ends the mutex's life before the closing count is compared.
    mutex m;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
          lock_guard g(m);
          ++counter;
        }
      });
    }
    // Joining also makes the plain read of counter below free of a data race.
    for (auto& th : pool) th.join();
    // Racing first waiters may each make one; all but the one kept are closed at once.
    EXPECT_LE(events_made.load(), threads);
    // The threads may happen never to collide, and then no event exists. If three were made, two
    // must be closed by now.
    if (events_made.load() > 0) {
      EXPECT_EQ(events_made.load() - events_closed.load(), 1);
    }
  }
  // With three made, the destructor's close brings the closed count from two to three; without
  // contention both are 0.
  EXPECT_EQ(events_closed.load(), events_made.load());  // the mutex closes its event
  EXPECT_EQ(counter, static_cast<long>(threads) * rounds);
}

TEST(slot_mutex, released_after_empty_and_throwing_handlers) {
  namespace ex = zorvic::contract::exception_;
  // The handlers are global, so they are saved here and put back at the end.
  const auto saved_pre = ex::get_pre_failure_unlocked();
  const auto saved_check = ex::get_check_failure_unlocked();

  // An empty handler makes the locked call throw bad_function_call; try_lock then shows whether
  // the slot's mutex was released on the way out.
  ex::set_pre_failure_locked(zorvic::contract::from_failure());
  EXPECT_THROW(ex::pre_failure_locked(zorvic::contract::from_free_function), zorvic::bad_function_call);
  mutex& pre = zorvic::contract::detail::slot_mutex(slot_id::pre);
  // A fatal assertion, because unlocking a mutex that was not taken must not happen.
  ASSERT_TRUE(pre.try_lock());
  pre.unlock();

  ex::set_check_failure_locked([] { throw std::runtime_error("x"); });
  EXPECT_THROW(ex::check_failure_locked(), std::runtime_error);
  mutex& check = zorvic::contract::detail::slot_mutex(slot_id::check);
  ASSERT_TRUE(check.try_lock());
  check.unlock();

  // Distinct slots have distinct mutexes, and a locked call holds its own.
  bool pre_free_during_post = false, post_held_during_post = false;
  const auto saved_post = ex::get_post_failure_unlocked();
  ex::set_post_failure_locked([&](zorvic::contract::from) {
    mutex& post = zorvic::contract::detail::slot_mutex(slot_id::post);
    // The mutex is not recursive, so try_lock fails even on the thread that holds it, which makes
    // it a probe from inside the handler.
    post_held_during_post = !post.try_lock();
    if (!post_held_during_post) post.unlock();
    pre_free_during_post = pre.try_lock();
    if (pre_free_during_post) pre.unlock();
  });
  ex::post_failure_locked(zorvic::contract::from_free_function);
  EXPECT_TRUE(post_held_during_post);
  EXPECT_TRUE(pre_free_during_post);

  // The post handler refers to locals of this test, so it must be replaced before they go out of
  // scope.
  ex::set_pre_failure_unlocked(saved_pre);
  ex::set_check_failure_unlocked(saved_check);
  ex::set_post_failure_unlocked(saved_post);
}

}  // namespace
