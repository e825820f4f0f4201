// White-box: the message source is swapped to see the trimming and the fallback.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "detail/message_trim.hpp"
#include "detail/os.hpp"
#include "zorvic/system/error_code.hpp"

namespace {

using zorvic::system::error_condition;
using zorvic::system::generic_category;
using zorvic::system::system_category;
namespace os = zorvic::system::detail::os;

const char* canned_text = nullptr;
bool canned(int, std::string& text) {
  if (canned_text == nullptr) return false;
  text = canned_text;
  return true;
}

class system_message : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = os::current; }
  void TearDown() override { os::current = saved_; }
  std::string message_for(const char* text) {
    canned_text = text;
    os::current.message_text = &canned;
    return system_category().message(1);
  }

 private:
  os::calls saved_{};
};

TEST_F(system_message, trims_line_ends_then_one_period) {
  struct {
    const char* text;
    const char* expected;
  } const cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"Two periods..\r\n", "Two periods."},
      {"Line end then period\r\n.", "Line end then period\r\n"},
      {"No trailing", "No trailing"},
      {"\r\n\n", ""},
      {".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(message_for(c.text), c.expected);
  }
}

TEST_F(system_message, no_text_yields_unknown_error) { EXPECT_EQ(message_for(nullptr), "Unknown error"); }

TEST(system_category, message_comes_from_the_operating_system) {
  EXPECT_EQ(system_category().message(ENOENT), std::strerror(ENOENT));
  EXPECT_FALSE(system_category().message(123456).empty());
}

TEST(system_category, every_errno_is_its_own_generic_condition) {
  for (int ev : {0, ENOENT, EAGAIN, EWOULDBLOCK, ETIMEDOUT, -1, 7, 123456}) {
    SCOPED_TRACE(ev);
    EXPECT_EQ(system_category().default_error_condition(ev), error_condition(ev, generic_category()));
  }
}

TEST(trim_message, leaves_inner_text_alone) {
  std::string s = "a.\nb.\n";
  zorvic::system::detail::trim_message(s);
  EXPECT_EQ(s, "a.\nb");
}

}  // namespace
