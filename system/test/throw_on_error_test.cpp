/*
 * Checks the two ways a caller can receive a failure from one operation: a real code is filled or
 * cleared, while the throw_on_error() sentinel turns the failure into a system_error. The sentinel
 * refers to no real object, so the reporting helpers must recognise it by address before they
 * touch it. The last test covers the fixed code of thread_resource_error.
 */
#include "zorvic/system/throw_on_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "zorvic/diagnostic_information.hpp"
#include "zorvic/thread_exception.hpp"

namespace {

using zorvic::system::error_code;
using zorvic::system::generic_category;
using zorvic::system::system_category;
using zorvic::system::system_error;

// An operation in the collection's convention: returns 42, or 0 on failure.
int operation(bool fail, error_code& ec) {
  if (fail) {
    ZORVIC_REPORT_FAILURE(ec, EIO, system_category(), "demo::operation");
    return 0;
  }
  // Has to go through the helper: a plain ec.clear() would write to the sentinel's address.
  zorvic::system::detail::report_success(ec);
  return 42;
}

TEST(throw_on_error, sentinel_is_recognised_by_address_8) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&zorvic::throw_on_error()), 8u);
  EXPECT_TRUE(zorvic::system::detail::is_throw_on_error(zorvic::throw_on_error()));
  error_code ec;
  EXPECT_FALSE(zorvic::system::detail::is_throw_on_error(ec));
}

TEST(throw_on_error, sentinel_throws_on_failure_and_is_untouched_on_success) {
  EXPECT_EQ(operation(false, zorvic::throw_on_error()), 42);  // would crash if it were written
  try {
    operation(true, zorvic::throw_on_error());
    FAIL() << "no exception";
  } catch (const system_error& e) {
    EXPECT_EQ(e.code(), error_code(EIO, system_category()));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("demo::operation: ", 0), 0u);
    // Thrown through the common routine: the location is recorded.
    const auto* ze = dynamic_cast<const zorvic::exception*>(&e);
    // Catching by reference keeps the object's full type, which the cast needs; the assertion ends
    // the test before a null pointer is used.
    ASSERT_NE(ze, nullptr);
    EXPECT_NE(std::string(ze->throw_function()).find("operation"), std::string::npos);
  }
}

TEST(throw_on_error, real_code_stores_failure_and_is_cleared_on_success) {
  // Differs from the cleared state in both value and category, so the checks below show that both
  // are reset.
  error_code ec(EAGAIN, generic_category());  // left over from an earlier call
  EXPECT_EQ(operation(false, ec), 42);
  EXPECT_EQ(ec.value(), 0);
  EXPECT_EQ(&ec.category(), &system_category());
  EXPECT_EQ(operation(true, ec), 0);
  EXPECT_EQ(ec, error_code(EIO, system_category()));
}

TEST(thread_resource_error, is_generic_11_with_its_text) {
  const zorvic::thread_resource_error e;
  EXPECT_EQ(e.code(), error_code(11, generic_category()));
  EXPECT_EQ(std::string(e.what()).rfind("zorvic::thread_resource_error: ", 0), 0u);
  const zorvic::thread_exception& base = e;
  EXPECT_EQ(base.code().value(), 11);
}

}  // namespace
