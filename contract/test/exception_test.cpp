/*
 * Checks the text, the stored fields and the base classes of the two contract exceptions. Messages
 * are compared in full, so a change of wording or punctuation in the constructors shows up here.
 * Copies and assignments are compared with their originals, and objects are thrown and caught by
 * base reference to show that callers can handle them through either the contract or the standard
 * hierarchy.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "zorvic/contract/exception.hpp"

namespace {

using zorvic::contract::assertion_failure;
using zorvic::contract::bad_virtual_result_cast;

// The rows cover code, file and line being present or absent. The last one uses the largest 32-bit
// value, which would print as -1 if the line were ever treated as signed.
TEST(assertion_failure, message_variants) {
  struct {
    const char* file;
    std::uint32_t line;
    const char* code;
    const char* expected;
  } const cases[] = {
      {"main.src", 12, "x > 0", "assertion \"x > 0\" failed: file \"main.src\", line 12"},
      {"", 0, "", "assertion failed"},
      {"main.src", 0, "x > 0", "assertion \"x > 0\" failed: file \"main.src\""},
      {"", 12, "x > 0", "assertion \"x > 0\" failed"},  // a line without a file is not shown
      {"a.cpp", 4294967295u, "", "assertion failed: file \"a.cpp\", line 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const assertion_failure failure(c.file, c.line, c.code);
    EXPECT_STREQ(failure.what(), c.expected);
    EXPECT_EQ(failure.file(), c.file);  // stored as given, not copied
    EXPECT_EQ(failure.line(), c.line);
    EXPECT_EQ(failure.code(), c.code);
  }
}

TEST(assertion_failure, code_only_and_default_forms) {
  const assertion_failure empty_code("");
  // An empty code drops the quotation marks as well, so this form reads the same as the default
  // one.
  EXPECT_STREQ(empty_code.what(), "assertion failed");
  EXPECT_STREQ(empty_code.file(), "");
  EXPECT_EQ(empty_code.line(), 0u);

  const assertion_failure code("x > 0");
  EXPECT_STREQ(code.what(), "assertion \"x > 0\" failed");
  EXPECT_STREQ(code.code(), "x > 0");
  EXPECT_STREQ(code.file(), "");

  const assertion_failure none;
  EXPECT_STREQ(none.what(), "assertion failed");
  EXPECT_STREQ(none.code(), "");
}

TEST(assertion_failure, copies_all_fields_and_is_caught_through_both_bases) {
  const assertion_failure original("f.cpp", 3, "ok()");
  assertion_failure copy(original);
  EXPECT_STREQ(copy.what(), original.what());
  // Starts with another text, so the checks below show that assignment replaced the message and
  // not just the fields.
  assertion_failure assigned("");
  assigned = original;
  EXPECT_STREQ(assigned.what(), "assertion \"ok()\" failed: file \"f.cpp\", line 3");
  // Compares addresses, not characters: the assigned object shares the file pointer with the
  // original.
  EXPECT_EQ(assigned.file(), original.file());
  EXPECT_EQ(assigned.line(), 3u);

  try {
    throw original;
  } catch (const zorvic::contract::exception& e) {
    // Catching by reference keeps the whole object, so the cast back to the thrown type must
    // succeed.
    EXPECT_NE(dynamic_cast<const assertion_failure*>(&e), nullptr);
  }
  try {
    throw original;
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), original.what());
  }
}

TEST(bad_virtual_result_cast, full_message_through_std_bad_cast) {
  const char* const expected =
      "incompatible contracted virtual function result type conversion from 'int' to 'long'";
  try {
    throw bad_virtual_result_cast("int", "long");
  } catch (const std::bad_cast& e) {
    EXPECT_STREQ(e.what(), expected);
  }
  const bad_virtual_result_cast original("A*", "B*");
  bad_virtual_result_cast copy(original);
  bad_virtual_result_cast assigned("x", "y");
  assigned = original;
  EXPECT_STREQ(copy.what(), original.what());
  EXPECT_STREQ(assigned.what(), original.what());
  try {
    throw assigned;
  } catch (const zorvic::contract::exception& e) {
    // The handler sees the contract base, and the cast goes across to the standard base of the
    // same object.
    EXPECT_NE(dynamic_cast<const std::bad_cast*>(&e), nullptr);
  }
}

}  // namespace
