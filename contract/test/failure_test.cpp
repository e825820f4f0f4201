// The handler slots through the public interface.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zorvic/contract/checking.hpp"
#include "zorvic/contract/failure.hpp"

namespace {

namespace ex = zorvic::contract::exception_;
using zorvic::contract::check_failure;
using zorvic::contract::from;
using zorvic::contract::from_failure;

// The six functions of one slot that takes a `from`.
struct from_slot {
  const char* name;
  const from_failure& (*set_locked)(const from_failure&);
  const from_failure& (*set_unlocked)(const from_failure&);
  from_failure (*get_locked)();
  from_failure (*get_unlocked)();
  void (*call_locked)(from);
  void (*call_unlocked)(from);
};

// #X makes the name for messages and ## builds the function names: pre gives "pre",
// &ex::set_pre_failure_locked and so on, in the order of the struct's fields.
#define ZORVIC_TEST_SLOT(X)                                                                            \
  from_slot {                                                                                          \
#    X, &ex::set_##X##_failure_locked, &ex::set_##X##_failure_unlocked, &ex::get_##X##_failure_locked, \
        &ex::get_##X##_failure_unlocked, &ex::X##_failure_locked, &ex::X##_failure_unlocked            \
  }
// The invariant slots come last; the test of set_invariant_failure relies on the order of the
// first four.
const from_slot slots[] = {ZORVIC_TEST_SLOT(pre), ZORVIC_TEST_SLOT(post),      ZORVIC_TEST_SLOT(except),
                           ZORVIC_TEST_SLOT(old), ZORVIC_TEST_SLOT(entry_inv), ZORVIC_TEST_SLOT(exit_inv)};
#undef ZORVIC_TEST_SLOT

// Puts the handlers found at the start back after each test.
class failure_handlers : public ::testing::Test {
 protected:
  // The unlocked functions are enough here and in TearDown(), as no test leaves a thread running.
  // saved_ starts empty because each test gets a new fixture object.
  void SetUp() override {
    saved_check_ = ex::get_check_failure_unlocked();
    for (const auto& s : slots) saved_.push_back(s.get_unlocked());
  }
  void TearDown() override {
    ex::set_check_failure_unlocked(saved_check_);
    // saved_[i] was read from slots[i], so the same index puts each handler back where it came
    // from.
    for (std::size_t i = 0; i < saved_.size(); ++i) slots[i].set_unlocked(saved_[i]);
  }

 private:
  check_failure saved_check_;
  std::vector<from_failure> saved_;
};

// Holds in whatever order the tests run, since the fixture restores the defaults after each of
// them.
TEST_F(failure_handlers, default_handlers_are_installed_before_any_setter) {
  EXPECT_FALSE(ex::get_check_failure_locked().empty());
  EXPECT_FALSE(ex::get_pre_failure_locked().empty());
  for (const auto& s : slots) {
    SCOPED_TRACE(s.name);
    EXPECT_FALSE(s.get_locked().empty());
    EXPECT_FALSE(s.get_unlocked().empty());
  }
}

TEST_F(failure_handlers, setters_return_their_argument_and_calls_pass_from_through) {
  for (const auto& s : slots) {
    SCOPED_TRACE(s.name);
    from seen = zorvic::contract::from_constructor;
    int calls = 0;
    // Captures locals of this iteration by reference, so it must not be called once the iteration
    // ends. The slot may still store such a handler then, but the next call to it comes only after
    // a replacement.
    const from_failure h = [&](from f) {
      seen = f;
      ++calls;
    };
    // Comparing addresses shows that the setter returns its argument itself and not the stored
    // copy.
    EXPECT_EQ(&s.set_locked(h), &h);
    s.call_locked(zorvic::contract::from_destructor);
    EXPECT_EQ(seen, zorvic::contract::from_destructor);
    s.call_unlocked(zorvic::contract::from_free_function);
    EXPECT_EQ(seen, zorvic::contract::from_free_function);
    s.get_locked()(zorvic::contract::from_member_function);  // the getter returns a working copy
    EXPECT_EQ(seen, zorvic::contract::from_member_function);
    // One call each through the locked function, the unlocked function and the copy from the
    // getter.
    EXPECT_EQ(calls, 3);

    const from_failure other = [&](from) { calls += 100; };
    EXPECT_EQ(&s.set_unlocked(other), &other);
    s.get_unlocked()(zorvic::contract::from_constructor);
    s.call_locked(zorvic::contract::from_constructor);
    // The old handler is gone: 3 from before plus two calls of 100 each.
    EXPECT_EQ(calls, 203);
  }

  int checks = 0;
  const check_failure c = [&] { ++checks; };
  EXPECT_EQ(&ex::set_check_failure_locked(c), &c);
  ex::check_failure_locked();
  ex::check_failure_unlocked();
  ex::get_check_failure_locked()();
  const check_failure c2 = [&] { checks += 10; };
  EXPECT_EQ(&ex::set_check_failure_unlocked(c2), &c2);
  ex::get_check_failure_unlocked()();
  // Three calls of the first handler add 1 each, then one call of the second adds 10.
  EXPECT_EQ(checks, 13);
}

TEST_F(failure_handlers, set_invariant_failure_touches_exactly_the_two_invariant_slots) {
  std::vector<const char*> called;
  for (const auto& s : slots) {
    const char* name = s.name;
    // name is captured by value because it ends with the iteration, while called outlives all the
    // calls.
    s.set_locked([&called, name](from) { called.push_back(name); });
  }
  int invariant_calls = 0;
  const from_failure inv = [&](from) { ++invariant_calls; };
  EXPECT_EQ(&zorvic::contract::set_invariant_failure(inv), &inv);
  // Six calls in all: the four untouched slots record their names and the two invariant slots
  // raise the counter.
  for (const auto& s : slots) s.call_locked(zorvic::contract::from_free_function);
  EXPECT_EQ(invariant_calls, 2);
  ASSERT_EQ(called.size(), 4u);
  EXPECT_STREQ(called[0], "pre");
  EXPECT_STREQ(called[1], "post");
  EXPECT_STREQ(called[2], "except");
  EXPECT_STREQ(called[3], "old");
}

TEST_F(failure_handlers, empty_or_throwing_handlers_throw_and_leave_the_slot_usable) {
  for (const auto& s : slots) {
    SCOPED_TRACE(s.name);
    s.set_locked(from_failure());
    try {
      s.call_locked(zorvic::contract::from_free_function);
      ADD_FAILURE() << "no exception";
    } catch (const zorvic::bad_function_call& e) {
      EXPECT_STREQ(e.what(), "call to empty zorvic::function");
    }
    EXPECT_THROW(s.call_unlocked(zorvic::contract::from_free_function), zorvic::bad_function_call);
    s.set_locked([](from) { throw std::runtime_error("handler"); });  // the mutex was released
    EXPECT_THROW(s.call_locked(zorvic::contract::from_free_function), std::runtime_error);
    // The repeat matters: if the first throw had left the mutex locked, this call would block for
    // good.
    EXPECT_THROW(s.call_locked(zorvic::contract::from_free_function), std::runtime_error);
  }
  ex::set_check_failure_locked(check_failure());
  EXPECT_THROW(ex::check_failure_locked(), zorvic::bad_function_call);
  EXPECT_THROW(ex::check_failure_unlocked(), zorvic::bad_function_call);
  ex::set_check_failure_locked([] { throw 5; });
  EXPECT_THROW(ex::check_failure_locked(), int);
  EXPECT_THROW(ex::check_failure_locked(), int);
}

// The pre handler runs with the pre mutex held and then takes the post mutex. That works because
// every slot has its own; calling back into the pre slot with a locked function would deadlock.
TEST_F(failure_handlers, a_handler_may_use_other_slots) {
  int post = 0;
  ex::set_post_failure_locked([&](from) { ++post; });
  ex::set_pre_failure_locked([](from f) { ex::post_failure_locked(f); });
  ex::pre_failure_locked(zorvic::contract::from_free_function);
  EXPECT_EQ(post, 1);
}

// A handler that counts without atomics: the locked calls must serialise it.
TEST_F(failure_handlers, locked_calls_serialise_the_handler) {
  constexpr int threads = 8;
#if defined(ZORVIC_HAS_TSAN) || defined(ZORVIC_HAS_ASAN)
  // Sanitizers slow each round down, so fewer are run. Both values are multiples of 100, which
  // makes the count of replacements below exact: 2000 gives 20 and 20000 gives 200.
  constexpr int rounds = 2000;
#else
  constexpr int rounds = 20000;
#endif
  // Deliberately not atomic: concurrent handler calls would be a data race and could lose
  // increments.
  long count = 0;
  ex::set_pre_failure_locked([&count](from) { ++count; });
  std::atomic<int> replaced{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs.
    pool.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        ex::pre_failure_locked(zorvic::contract::from_free_function);
        if (t == 0 && i % 100 == 0) {
          // Readers and a replacement of another slot proceed alongside.
          ex::set_post_failure_locked([](from) {});
          replaced.fetch_add(1);
        }
        // Copies the handler while other threads are calling it; the locked getter waits for its
        // turn on the same mutex.
        if (t == 1 && i % 100 == 0) (void)ex::get_pre_failure_locked();
      }
    });
  }
  for (auto& th : pool) th.join();
  // Reading count is sound only after the joins above. Eight threads of 20000 rounds make 160000.
  EXPECT_EQ(count, static_cast<long>(threads) * rounds);
  EXPECT_EQ(replaced.load(), rounds / 100);
}

TEST(checking, already_is_one_flag_for_all_threads) {
  using zorvic::contract::detail::checking;
  EXPECT_FALSE(checking::already());
  bool seen_inside = false;
  {
    checking guard;
    EXPECT_TRUE(checking::already());
    // The join comes before seen_inside is read, so a plain bool will do.
    std::thread([&] { seen_inside = checking::already(); }).join();
  }
  EXPECT_TRUE(seen_inside);
  EXPECT_FALSE(checking::already());

  // A guard made in another thread is seen here until that thread drops it.
  std::atomic<int> step{0};
  // step is a handshake: 1 says that the guard exists, 2 allows the thread to drop it. Without it
  // the check in between could run before the guard is made or after it is gone.
  std::thread other([&] {
    checking guard;
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_TRUE(checking::already());
  step.store(2);
  // The guard is destroyed when the thread's function returns, so the flag is certain to be clear
  // only after the join.
  other.join();
  EXPECT_FALSE(checking::already());

  {  // nested guards share the flag: the first destructor clears it
    checking outer;
    { checking inner; }
    // The flag is a bool and not a count, so it reads false even though outer is still alive.
    EXPECT_FALSE(checking::already());
  }
  EXPECT_FALSE(checking::already());
}

}  // namespace
