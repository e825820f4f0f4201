#include "zorvic/system/system_error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zorvic::system::error_category;
using zorvic::system::error_code;
using zorvic::system::system_category;
using zorvic::system::system_error;

// Counts message() calls, to see that what() builds its text once.
class counting_category : public error_category {
 public:
  const char* name() const noexcept override { return "counting"; }
  std::string message(int ev) const override {
    ++calls;
    return "message " + std::to_string(ev);
  }
  mutable int calls = 0;
};

// message() fails, as when the text cannot be allocated.
class failing_category : public error_category {
 public:
  const char* name() const noexcept override { return "failing"; }
  std::string message(int) const override { throw std::bad_alloc(); }
};

TEST(system_error, what_is_argument_colon_message) {
  const system_error e(5, system_category(), "chrono::steady_clock");
  EXPECT_EQ(std::string(e.what()), "chrono::steady_clock: " + system_category().message(5));
  EXPECT_EQ(e.code(), error_code(5, system_category()));
}

TEST(system_error, empty_argument_gives_the_bare_message) {
  counting_category cat;
  EXPECT_STREQ(system_error(7, cat, "").what(), "message 7");
  EXPECT_STREQ(system_error(error_code(7, cat)).what(), "message 7");
  EXPECT_STREQ(system_error(7, cat, std::string("op")).what(), "op: message 7");
}

TEST(system_error, what_builds_the_text_once_and_copies_keep_it) {
  counting_category cat;
  const system_error e(1, cat, "op");
  const char* first = e.what();
  EXPECT_EQ(e.what(), first);
  EXPECT_EQ(cat.calls, 1);
  const system_error copy(e);
  EXPECT_STREQ(copy.what(), "op: message 1");
  EXPECT_EQ(cat.calls, 1);
}

TEST(system_error, what_falls_back_to_the_argument_when_building_fails) {
  failing_category cat;
  const system_error e(1, cat, "op");
  EXPECT_STREQ(e.what(), "op");
}

TEST(system_error, is_caught_as_runtime_error) {
  try {
    throw system_error(2, system_category(), "x");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("x: ", 0), 0u);
  }
}

}  // namespace
