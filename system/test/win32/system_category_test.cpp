// The system category on Windows: FormatMessageA texts, trimmed, and the condition table reached
// through the category itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "zorvic/system/error_code.hpp"

namespace {

using zorvic::system::error_code;
using zorvic::system::error_condition;
using zorvic::system::generic_category;
using zorvic::system::system_category;

// The system's own text for ev, untrimmed; empty when it has none.
std::string raw_text(DWORD ev) {
  char* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and writes its address
  // into `buffer`, so a char** is passed where the signature wants a char*. IGNORE_INSERTS keeps
  // sequences such as %1 as they are, since no arguments are supplied.
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      ev, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  // n does not count the terminating null. On failure it is 0 and `buffer` is still null, which
  // LocalFree accepts, so both outcomes share one exit.
  std::string text = n == 0 ? std::string() : std::string(buffer, n);
  ::LocalFree(buffer);
  return text;
}

TEST(win32_system_category, messages_are_the_systems_texts_without_line_end_and_period) {
  for (DWORD ev : {0u, 2u, 5u, 6u, 87u, 995u}) {
    SCOPED_TRACE(ev);
    const std::string raw = raw_text(ev);
    ASSERT_FALSE(raw.empty());
    ASSERT_TRUE(raw.back() == '\n' || raw.back() == '\r');  // what the trimming is for
    const std::string message = system_category().message(static_cast<int>(ev));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(raw.compare(0, message.size(), message), 0) << raw;  // a prefix of the raw text
    // Whatever message() dropped must be exactly one line end with at most one period before it:
    // raw "Text.\r\n" and message "Text" leave ".\r\n".
    const std::string cut = raw.substr(message.size());
    EXPECT_TRUE(cut == ".\r\n" || cut == "\r\n" || cut == ".\n" || cut == "\n") << cut;
  }
}

TEST(win32_system_category, numbers_without_a_text_are_unknown_errors) {
  for (int ev : {-1, 0x7FFFFFFF, 123456789}) {
    SCOPED_TRACE(ev);
    // Proves first that the system has no text for the number (-1 is looked up as 0xFFFFFFFF), so
    // that the next line really tests the fallback.
    ASSERT_TRUE(raw_text(static_cast<DWORD>(ev)).empty());
    EXPECT_EQ(system_category().message(ev), "Unknown error");
  }
}

TEST(win32_system_category, conditions_come_from_the_windows_table) {
  struct {
    int windows;
    std::errc condition;
  } const cases[] = {
      {2, std::errc::no_such_file_or_directory},
      {3, std::errc::no_such_file_or_directory},
      {5, std::errc::permission_denied},
      {8, std::errc::not_enough_memory},
      {21, std::errc::resource_unavailable_try_again},
      {183, std::errc::file_exists},
      {995, std::errc::operation_canceled},
      {10035, std::errc::operation_would_block},
      {10060, std::errc::timed_out},
      {10061, std::errc::connection_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    const error_condition cond = system_category().default_error_condition(c.windows);
    // Categories are compared by address: the condition must refer to the one generic category
    // object, not merely carry the right number.
    EXPECT_EQ(&cond.category(), &generic_category());
    EXPECT_EQ(cond.value(), static_cast<int>(c.condition));
    // The same mapping, now reached by comparing a code directly with a std::errc.
    EXPECT_TRUE(error_code(c.windows, system_category()) == c.condition);
  }
  // 10035 must match operation_would_block alone; resource_unavailable_try_again belongs to 21 in
  // the table above.
  EXPECT_FALSE(error_code(10035, system_category()) == std::errc::resource_unavailable_try_again);
  EXPECT_EQ(system_category().default_error_condition(0), error_condition(0, generic_category()));
}

TEST(win32_system_category, unlisted_numbers_stay_system_values) {
  for (int ev : {7, 26, -1, 10046}) {
    SCOPED_TRACE(ev);
    // An unlisted number keeps its category as well as its value: 7 becomes system 7, so it cannot
    // be mistaken for the generic error that is also numbered 7.
    EXPECT_EQ(system_category().default_error_condition(ev), error_condition(ev, system_category()));
  }
}

}  // namespace
