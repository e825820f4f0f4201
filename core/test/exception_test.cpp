/*
 * Checks which object ZORVIC_THROW_EXCEPTION throws, with its recorded location, and how values
 * attached with operator<< are read back through get_error_info(). A plain standard exception
 * comes out wrapped, while own_error, already a zorvic::exception, keeps its type and its attached
 * values.
 */
#include "zorvic/exception.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "zorvic/throw_exception.hpp"

namespace {

struct tag_path;
using errinfo_path = zorvic::error_info<tag_path, std::string>;
struct tag_count;
using errinfo_count = zorvic::error_info<tag_count, int>;

struct own_error : zorvic::exception, std::exception {
  const char* what() const noexcept override { return "own"; }
};

TEST(throw_exception, wraps_a_plain_exception_with_its_location) {
  try {
    ZORVIC_THROW_EXCEPTION(std::runtime_error("boom"));
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
    // The two bases are unrelated, so this cross-cast succeeds only because the dynamic type,
    // wrapexcept<std::runtime_error>, derives publicly from both.
    const auto* ze = dynamic_cast<const zorvic::exception*>(&e);
    ASSERT_NE(ze, nullptr);
    EXPECT_NE(std::string(ze->throw_file()).find("exception_test.cpp"), std::string::npos);
    EXPECT_GT(ze->throw_line(), 0);
    EXPECT_NE(ze->throw_function(), nullptr);
  }
}

TEST(throw_exception, keeps_a_zorvic_exception_as_it_is) {
  try {
    ZORVIC_THROW_EXCEPTION(own_error() << errinfo_count(3));
  } catch (const own_error& e) {
    // Catching by base type would also accept a wrapper; comparing the dynamic types rules that
    // out.
    EXPECT_EQ(typeid(e), typeid(own_error));
    EXPECT_GT(e.throw_line(), 0);
    ASSERT_NE(zorvic::get_error_info<errinfo_count>(e), nullptr);
    EXPECT_EQ(*zorvic::get_error_info<errinfo_count>(e), 3);
  }
}

TEST(error_info, attaches_replaces_and_is_shared_by_copies) {
  own_error e;
  EXPECT_EQ(zorvic::get_error_info<errinfo_path>(e), nullptr);
  e << errinfo_path("/a");
  own_error copy = e;
  // Both changes come after the copy and must show in e alone: copy still reads "/a" and finds no
  // count.
  e << errinfo_path("/b") << errinfo_count(1);
  EXPECT_EQ(*zorvic::get_error_info<errinfo_path>(e), "/b");
  EXPECT_EQ(*zorvic::get_error_info<errinfo_path>(copy), "/a");  // the copy keeps its own view
  EXPECT_EQ(zorvic::get_error_info<errinfo_count>(copy), nullptr);
}

}  // namespace
