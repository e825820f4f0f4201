// Writing contracts: the assertion macro and the contracts of a free function.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "zorvic/contract.hpp"

namespace {

namespace ex = zorvic::contract::exception_;
using zorvic::contract::assertion_failure;
using zorvic::contract::from;

// Replaces the handlers with recorders that keep the failure's text and the `from`, and puts the
// originals back afterwards.
class front_end : public ::testing::Test {
 protected:
  // All originals are saved before the first recorder goes in. The recorders capture this, so
  // TearDown() has to take them out before the fixture is destroyed.
  void SetUp() override {
    saved_check_ = ex::get_check_failure_locked();
    saved_pre_ = ex::get_pre_failure_locked();
    saved_post_ = ex::get_post_failure_locked();
    saved_except_ = ex::get_except_failure_locked();
    saved_old_ = ex::get_old_failure_locked();
    ex::set_check_failure_locked([this] { log.push_back("check: " + current_text()); });
    ex::set_pre_failure_locked([this](from f) { record("pre", f); });
    ex::set_post_failure_locked([this](from f) { record("post", f); });
    ex::set_except_failure_locked([this](from f) { record("except", f); });
    ex::set_old_failure_locked([this](from f) { record("old", f); });
  }
  void TearDown() override {
    ex::set_check_failure_locked(saved_check_);
    ex::set_pre_failure_locked(saved_pre_);
    ex::set_post_failure_locked(saved_post_);
    ex::set_except_failure_locked(saved_except_);
    ex::set_old_failure_locked(saved_old_);
  }

  // Callable only while an exception is being handled, as it is inside a failure handler;
  // elsewhere the bare throw would terminate. assertion_failure is caught first because it is also
  // a std::exception and would otherwise lose its code text.
  static std::string current_text() {
    try {
      throw;
    } catch (const assertion_failure& e) {
      return e.code();
    } catch (const std::exception& e) {
      return std::string("std: ") + e.what();
    }
  }
  // Adds a mark only when the origin is not a free function, so the usual entries stay short and a
  // wrong origin stands out.
  void record(const char* which, from f) {
    log.push_back(std::string(which) + ": " + current_text() +
                  (f == zorvic::contract::from_free_function ? "" : " (other from)"));
  }

  std::vector<std::string> log;

 private:
  zorvic::contract::check_failure saved_check_;
  zorvic::contract::from_failure saved_pre_, saved_post_, saved_except_, saved_old_;
};

// The example of the documentation: one element more afterwards, the same count after a throw.
void push(std::vector<int>& v, int x, bool fail_in_body, bool break_post) {
  // Must be declared before c. Locals are destroyed in reverse order, and the postcondition and
  // the exception guarantee, which read old_size, are checked when c is destroyed.
  zorvic::contract::old_ptr<std::size_t> old_size;
  zorvic::contract::check c = zorvic::contract::function()
                                  .precondition([&] { ZORVIC_CONTRACT_EXPECT(x >= 0); })
                                  .old([&] { old_size = ZORVIC_CONTRACT_OLDOF(v.size()); })
                                  .postcondition([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size + 1); })
                                  .except([&] { ZORVIC_CONTRACT_EXPECT(v.size() == *old_size); });
  if (fail_in_body) {
    v.push_back(x);  // breaks the exception guarantee on the way out
    throw std::runtime_error("body");
  }
  v.push_back(x);
  // Makes the size old + 2 where the postcondition asks for old + 1.
  if (break_post) v.push_back(x);
}

TEST_F(front_end, assert_goes_to_the_check_handler) {
  int x = 1;
  ZORVIC_CONTRACT_ASSERT(x == 1);
  ZORVIC_CONTRACT_ASSERT(x == 2);
  // A condition that throws counts as a failed one: the macro passes the exception to the check
  // handler and does not let it out.
  ZORVIC_CONTRACT_ASSERT([]() -> bool { throw std::runtime_error("cond"); }());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "check: x == 2");
  EXPECT_EQ(log[1], "check: std: cond");
  // Checking must be switched off again after both kinds of failure, or later contracts would be
  // skipped.
  EXPECT_FALSE(zorvic::contract::detail::checking::already());
}

TEST_F(front_end, function_contracts_route_each_failure_to_its_handler) {
  std::vector<int> v;
  push(v, 1, false, false);
  EXPECT_TRUE(log.empty());

  push(v, -1, false, false);  // the handler returns: the body still runs
  // v has two elements by now, as the -1 was pushed as well. This call leaves four where three are
  // expected, and the next one leaves five where the exception guarantee asks for four.
  push(v, 2, false, true);
  // The body's own exception still reaches the caller after the except handler has returned.
  EXPECT_THROW(push(v, 3, true, false), std::runtime_error);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "pre: x >= 0");
  EXPECT_EQ(log[1], "post: v.size() == *old_size + 1");
  EXPECT_EQ(log[2], "except: v.size() == *old_size");
}

TEST_F(front_end, a_throwing_handler_stops_the_call) {
  // Rethrows the failure being handled, which turns a violation into an exception for the caller.
  ex::set_pre_failure_locked([](from) { throw; });
  std::vector<int> v;
  EXPECT_THROW(push(v, -1, false, false), assertion_failure);
  // The precondition is checked while c is being made, so the throw leaves before the body touches
  // v.
  EXPECT_TRUE(v.empty());
  ex::set_post_failure_locked([](from) { throw; });
  // The value 1 passes the precondition, so the throw comes from the postcondition on leaving
  // push(). The body has finished by then and both elements stay in v.
  EXPECT_THROW(push(v, 1, false, true), assertion_failure);
  EXPECT_EQ(v.size(), 2u);
}

TEST_F(front_end, old_copy_failures_and_nested_checks) {
  {
    zorvic::contract::old_ptr<int> wrong;
    // The type mismatch is found only at run time, when the copied string is assigned to a pointer
    // to int. The resulting std::bad_cast goes to the old handler, and the member-function origin
    // earns the mark in the log.
    zorvic::contract::check c = zorvic::contract::specify(zorvic::contract::from_member_function).old([&] {
      wrong = ZORVIC_CONTRACT_OLDOF(std::string("not an int"));
    });
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "old: std: std::bad_cast (other from)");

  // While a contract is being checked, contracts of the functions it calls are not.
  log.clear();
  int nested_preconditions = 0;
  auto inner = [&] {
    zorvic::contract::check c = zorvic::contract::function().precondition([&] {
      ++nested_preconditions;
      ZORVIC_CONTRACT_EXPECT(false);
    });
  };
  {
    // inner() runs while the outer precondition is being checked. The count staying 0 shows that
    // its condition was not evaluated at all, rather than evaluated and its failure dropped.
    zorvic::contract::check c = zorvic::contract::function().precondition([&] { inner(); });
  }
  EXPECT_EQ(nested_preconditions, 0);
  EXPECT_TRUE(log.empty());
  // The same function called outside any check does test its contract, so the skipping ended with
  // the outer check.
  inner();
  EXPECT_EQ(nested_preconditions, 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "pre: false");
}

}  // namespace
