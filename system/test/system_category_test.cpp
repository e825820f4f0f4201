// White-box: the message source is swapped to see the trimming and the fallback.
#include <gtest/gtest.h>

#include <string>

#include "detail/message_trim.hpp"
#include "detail/os.hpp"
#include "zorvic/system/error_code.hpp"

namespace {

using zorvic::system::system_category;
namespace os = zorvic::system::detail::os;

// Text for canned() to return. It is a global because the replacement is a plain function, which
// cannot capture; null makes canned() report failure.
const char* canned_text = nullptr;
bool canned(int, std::string& text) {
  if (canned_text == nullptr) return false;
  text = canned_text;
  return true;
}

class system_message : public ::testing::Test {
 protected:
  // os::current is shared by the whole process, so it is saved and put back; otherwise later tests
  // would read the canned text.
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

// The order shows in the cases: "Two periods..\r\n" loses its line end, then one period. In
// "period\r\n." the period comes last, so no line end is trimmed first, and the "\r\n" uncovered
// afterwards stays.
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

TEST(trim_message, leaves_inner_text_alone) {
  std::string s = "a.\nb.\n";
  zorvic::system::detail::trim_message(s);
  EXPECT_EQ(s, "a.\nb");
}

}  // namespace
