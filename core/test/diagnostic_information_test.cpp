/*
 * Checks the text built from an exception object passed to diagnostic_information(), and from the
 * exception being handled by current_exception_diagnostic_information(). For the second, text_of()
 * runs a callable that throws and returns the text produced inside its handler. Texts are compared
 * whole where they are fixed, and by prefix, tail or substring where a path, a line number or a
 * compiler's spelling of a function takes part.
 */
#include "zorvic/diagnostic_information.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "zorvic/throw_exception.hpp"

namespace {

struct tag_file;
using errinfo_file = zorvic::error_info<tag_file, std::string>;

// Deriving from zorvic::exception makes ZORVIC_THROW_EXCEPTION throw a copy of this very type, so
// the type line names it without wrapexcept.
struct located : zorvic::exception, std::exception {
  const char* what() const noexcept override { return "located"; }
};

template <class F>
std::string text_of(F throwing) {
  try {
    throwing();
  } catch (...) {
    // Must run inside the handler, because outside it there is no current exception to describe.
    return zorvic::current_exception_diagnostic_information();
  }
  return "nothing thrown";
}

TEST(diagnostic_information, std_exception_has_type_and_what) {
  EXPECT_EQ(text_of([] { throw std::runtime_error("bad"); }),
            "Dynamic exception type: std::runtime_error\nstd::exception::what: bad\n");
}

TEST(diagnostic_information, foreign_exception_has_none) {
  // An int has neither a zorvic::exception nor a std::exception base, so this sentence is the
  // whole text.
  EXPECT_EQ(text_of([] { throw 42; }), "No diagnostic information available.");
}

// A line without a file is not printed, yet it still counts as a location: {nullptr, 7, nullptr}
// gives "Throw in function (unknown)", and only the row with all three absent gives the "unknown"
// hint.
TEST(diagnostic_information, throw_location_variants) {
  struct {
    const char* file;
    int line;
    const char* function;
    const char* first_line;
  } const cases[] = {
      {"a.cpp", 12, "void f()", "a.cpp(12): Throw in function void f()\n"},
      {"a.cpp", 12, nullptr, "a.cpp(12): Throw in function (unknown)\n"},
      {"a.cpp", -1, "g", "a.cppThrow in function g\n"},
      {nullptr, 7, nullptr, "Throw in function (unknown)\n"},
      {nullptr, -1, "h", "Throw in function h\n"},
      {nullptr, -1, nullptr, "Throw location unknown (consider using ZORVIC_THROW_EXCEPTION)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    located e;
    e.set_throw_location(c.file, c.line, c.function);
    const std::string text = zorvic::diagnostic_information(e);
    // Only the prefix is compared, since the text continues after the location.
    EXPECT_EQ(text.substr(0, std::string(c.first_line).size()), c.first_line);
  }
}

TEST(diagnostic_information, full_text_of_a_thrown_exception_with_information) {
  const std::string text = text_of([] { ZORVIC_THROW_EXCEPTION(located() << errinfo_file("x.txt")); });
  const std::string expected_tail =
      "Dynamic exception type: (anonymous namespace)::located\n"
      "std::exception::what: located\n"
      "[(anonymous namespace)::tag_file*] = x.txt\n";
  ASSERT_GE(text.size(), expected_tail.size());
  EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail);
  EXPECT_NE(text.find("diagnostic_information_test.cpp("), std::string::npos);
  EXPECT_NE(text.find("): Throw in function "), std::string::npos);
}

TEST(diagnostic_information, a_replaced_entry_keeps_its_place) {
  // The tag is local to the test, so the searches below start inside the brackets, at the tag's
  // own name, and do not depend on how its scope is spelled.
  struct tag_line;
  using errinfo_line = zorvic::error_info<tag_line, int>;
  located e;
  e << errinfo_file("a") << errinfo_line(1);
  const std::string before = zorvic::diagnostic_information(e);
  e << errinfo_file("b");
  const std::string after = zorvic::diagnostic_information(e);
  const std::size_t file = after.find("tag_file*] = b\n"), line = after.find("tag_line*] = 1\n");
  ASSERT_NE(file, std::string::npos) << after;
  ASSERT_NE(line, std::string::npos) << after;
  // Replacing "a" with "b" must not move the entry behind the line entry attached after it.
  EXPECT_LT(file, line);
  EXPECT_EQ(before.find("tag_file*] = b"), std::string::npos);
}

TEST(diagnostic_information, wrapped_exception_names_the_wrapper) {
  const std::string text = text_of([] { ZORVIC_THROW_EXCEPTION(std::logic_error("l")); });
  // std::logic_error lacks the zorvic::exception base, so the macro throws the wrapper, and the
  // dynamic type shows it.
  EXPECT_NE(text.find("Dynamic exception type: zorvic::wrapexcept<std::logic_error>\n"), std::string::npos);
  EXPECT_NE(text.find("std::exception::what: l\n"), std::string::npos);
}

}  // namespace
