// The default handlers: their exact report on the standard error stream, then std::terminate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "zorvic/contract.hpp"
#include "zorvic/throw_exception.hpp"

namespace {

namespace ex = zorvic::contract::exception_;
using ::testing::StartsWith;
using zorvic::contract::assertion_failure;
using zorvic::contract::from_free_function;

// std::terminate ends the process through abort(): by SIGABRT on POSIX; on Windows the runtime's
// abort() exits with code 3.
#if defined(_WIN32)
::testing::ExitedWithCode ended_by_abort() { return ::testing::ExitedWithCode(3); }
#else
::testing::KilledBySignal ended_by_abort() { return ::testing::KilledBySignal(SIGABRT); }
#endif

// Throws `e` and calls the pre handler while it is being handled.
template <class E>
void fail_precondition_with(const E& e) {
  // The default handler rethrows the current exception to describe it, so it has to be called from
  // inside the catch block.
  try {
    throw e;
  } catch (...) {
    ex::pre_failure_locked(from_free_function);
  }
}

// EXPECT_EXIT runs the statement in a child process, so terminate() ends that process and not the
// test run. The match is on the start of the error stream only, because the runtime may print its
// own text when it terminates.
TEST(default_handler_death, assertion_failure_with_code_and_no_file) {
  EXPECT_EXIT(fail_precondition_with(assertion_failure("x > 0")), ended_by_abort(),
              StartsWith("precondition assertion \"x > 0\" failed\n"));
}

// A plain throw records no location, so the report goes straight from the heading to the type and
// the what() text.
TEST(default_handler_death, std_exception_shows_type_and_what) {
  EXPECT_EXIT(fail_precondition_with(std::runtime_error("boom")), ended_by_abort(),
              StartsWith("precondition threw following exception:\n"
                         "Dynamic exception type: std::runtime_error\n"
                         "std::exception::what: boom\n"));
}

// An int has no what() and carries no diagnostic data, which leaves just the fallback sentence.
TEST(default_handler_death, other_exceptions_have_no_diagnostic_information) {
  EXPECT_EXIT(fail_precondition_with(42), ended_by_abort(),
              StartsWith("precondition threw following exception:\nNo diagnostic information available."));
}

// The throwing macro records file, line and function, and these come before the type. A regular
// expression is needed because the path, the line and the function's spelling differ between
// builds.
TEST(default_handler_death, zorvic_exception_shows_its_throw_location) {
  EXPECT_EXIT(
      {
        try {
          ZORVIC_THROW_EXCEPTION(std::logic_error("bad"));
        } catch (...) {
          ex::post_failure_locked(from_free_function);
        }
      },
      ended_by_abort(),
      ::testing::ContainsRegex(
          "^postcondition threw following exception:\n.*default_handler_test\\.cpp\\(.+\\): "
          "Throw in function .*\nDynamic exception type: .*std::logic_error.*\n"
          "std::exception::what: bad\n"));
}

// A default assertion_failure has neither code nor file, so the cases differ in the prefix alone:
// "old copy " plus "assertion failed". The lambdas capture nothing and so convert to plain
// function pointers.
TEST(default_handler_death, every_slot_has_its_prefix) {
  struct {
    void (*call)();
    const char* expected;
  } const cases[] = {
      {[] { ex::check_failure_locked(); }, "check assertion failed\n"},
      {[] { ex::pre_failure_unlocked(from_free_function); }, "precondition assertion failed\n"},
      {[] { ex::post_failure_locked(from_free_function); }, "postcondition assertion failed\n"},
      {[] { ex::except_failure_locked(from_free_function); }, "except assertion failed\n"},
      {[] { ex::old_failure_locked(from_free_function); }, "old copy assertion failed\n"},
      {[] { ex::entry_inv_failure_locked(from_free_function); }, "entry invariant assertion failed\n"},
      {[] { ex::exit_inv_failure_locked(from_free_function); }, "exit invariant assertion failed\n"},
  };
  for (const auto& c : cases) {
    // Names the slot in a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.expected);
    EXPECT_EXIT(
        {
          try {
            throw assertion_failure();
          } catch (...) {
            c.call();
          }
        },
        ended_by_abort(), StartsWith(c.expected));
  }
}

TEST(default_handler_death, assert_macro_reports_file_and_line) {
  const int x = 0;
  // __LINE__ is read on the second line of this statement, and adding 1 gives the line of the
  // macro call below. The two statements must stay adjacent, or the expected line number is wrong.
  const std::string expected = "check assertion \"x > 0\" failed: file \"" + std::string(__FILE__) +
                               "\", line " + std::to_string(__LINE__ + 1);
  EXPECT_EXIT(ZORVIC_CONTRACT_ASSERT(x > 0), ended_by_abort(), StartsWith(expected + "\n"));
}

}  // namespace
