/*
 * Pins down the coroutine error category as callers see it: exact message texts, identity of the
 * category object, and codes and conditions made from the enumeration. The same codes are also
 * sent through the conversion to std::error_code and back, where value, name and message must
 * survive.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "zorvic/coroutine/coroutine_error.hpp"

namespace {

using zorvic::coroutines::coroutine_category;
using zorvic::coroutines::coroutine_errc;

TEST(coroutine_category, name_and_messages) {
  EXPECT_STREQ(coroutine_category().name(), "coroutine");
  struct row {
    int value;
    const char* text;
  };
  // Only 1 has a text of its own; the values on both sides of it and a negative one share the
  // fallback, whose trailing newline is part of the string compared.
  const row rows[] = {
      {1, "Operation not permitted because coroutine has no valid result."},
      {2, "unspecified coroutine_errc value\n"},
      {0, "unspecified coroutine_errc value\n"},
      {-1, "unspecified coroutine_errc value\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(coroutine_category().message(r.value), r.text);
  }
}

TEST(coroutine_category, one_object_compared_by_identity) {
  EXPECT_EQ(&coroutine_category(), &coroutine_category());
  EXPECT_NE(coroutine_category(), zorvic::system::generic_category());
}

TEST(coroutine_category, conditions_and_codes_are_the_base_ones) {
  const zorvic::system::error_code code = make_error_code(coroutine_errc::no_data);
  EXPECT_EQ(code.value(), 1);
  EXPECT_EQ(&code.category(), &coroutine_category());
  // default_error_condition and equivalent are those of every category: same value, same category.
  EXPECT_EQ(code.default_error_condition(), make_error_condition(coroutine_errc::no_data));
  EXPECT_TRUE(code == make_error_condition(coroutine_errc::no_data));
  // The value 1 is equal here and only the category differs, so a comparison by value alone would
  // fail this line.
  EXPECT_FALSE(code == zorvic::system::error_condition(1, zorvic::system::generic_category()));
  // Through the bridge to <system_error>.
  const std::error_code std_code = code;
  EXPECT_STREQ(std_code.category().name(), "coroutine");
  EXPECT_EQ(std_code.message(), "Operation not permitted because coroutine has no valid result.");
}

TEST(coroutine_category, the_enumeration_makes_codes_implicitly) {
  zorvic::system::error_code code = coroutine_errc::no_data;
  EXPECT_EQ(code, make_error_code(coroutine_errc::no_data));
  EXPECT_TRUE(code == coroutine_errc::no_data);
  // Clearing first makes the assignment, not the construction above, supply the category checked
  // next.
  code.clear();
  code = coroutine_errc::no_data;
  EXPECT_EQ(&code.category(), &coroutine_category());
  // A std code made from the enumeration is the category's bridge, and converts back.
  const std::error_code std_code = coroutine_errc::no_data;
  EXPECT_STREQ(std_code.category().name(), "coroutine");
  // The round trip must give back the original category rather than a wrapper around its std form.
  EXPECT_EQ(zorvic::system::error_code(std_code), code);
  EXPECT_EQ(std_code, std::error_code(code));
}

TEST(coroutine_category, error_text_carries_the_message) {
  const zorvic::coroutines::coroutine_error e(make_error_code(coroutine_errc::no_data));
  EXPECT_EQ(e.code(), make_error_code(coroutine_errc::no_data));
  // A search, not an equality, so what() may carry other text around the message.
  EXPECT_NE(std::string(e.what()).find("no valid result"), std::string::npos);
}

}  // namespace
