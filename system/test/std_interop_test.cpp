// Error codes as a C++ user writes them beside <system_error>: conversions both ways, a std code
// handed to a zorvic operation, the program's own error enumerations, hashing, and what to catch.
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "zorvic/system/error_code.hpp"
#include "zorvic/system/std_error_code_sink.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/system/throw_on_error.hpp"

// The program's own errors: an enumeration of codes in a category of its own, and one of
// portable conditions that the codes map to.
namespace app {

// Numbering starts at 1 because a code of value 0 stands for success.
enum class parse_errc { bad_digit = 1, too_long = 2 };
enum class app_condition { bad_input = 1 };

class parse_category_t : public zorvic::system::error_category {
 public:
  const char* name() const noexcept override { return "parse"; }
  // Every value except 1 reads "too long", including numbers that the enumeration does not name.
  std::string message(int ev) const override { return ev == 1 ? "bad digit" : "too long"; }
  // Only declared here: the body calls make_error_condition, which needs condition_category_t and
  // is therefore defined further down.
  zorvic::system::error_condition default_error_condition(int ev) const noexcept override;
};
inline const parse_category_t& parse_category() {
  // A single object per process matters because categories compare by address. The local static is
  // built on first use, and the language makes that first use thread-safe.
  static const parse_category_t c;
  return c;
}

class condition_category_t : public zorvic::system::error_category {
 public:
  const char* name() const noexcept override { return "app"; }
  std::string message(int) const override { return "bad input"; }
};
inline const condition_category_t& condition_category() {
  static const condition_category_t c;
  return c;
}

// Stays in the enumeration's own namespace so that argument-dependent lookup finds it when an
// error_code is made from a parse_errc.
inline zorvic::system::error_code make_error_code(parse_errc e) noexcept {
  return zorvic::system::error_code(static_cast<int>(e), parse_category());
}
inline zorvic::system::error_condition make_error_condition(app_condition e) noexcept {
  return zorvic::system::error_condition(static_cast<int>(e), condition_category());
}
// Many-to-one mapping that ignores the value: bad_digit (1) and too_long (2) both become value 1
// of the "app" category, so either code equals app_condition::bad_input.
inline zorvic::system::error_condition parse_category_t::default_error_condition(int) const noexcept {
  return make_error_condition(app_condition::bad_input);
}

}  // namespace app

// Opts the enumeration in to implicit conversion to error_code. The specialization has to come
// before the first use that would instantiate the trait for this type.
template <>
struct zorvic::system::is_error_code_enum<app::parse_errc> : std::true_type {};
template <>
struct zorvic::system::is_error_condition_enum<app::app_condition> : std::true_type {};

namespace {

namespace zs = zorvic::system;
using zs::error_code;
using zs::error_condition;

// An operation in the collection's convention: fails with EIO when asked to (a generic value,
// the same number on every platform).
int operation(bool fail, error_code& ec) {
  if (fail) {
    // With throw_on_error() as ec this statement throws, so the return below is reached only when
    // the caller passed a real code.
    ZORVIC_REPORT_FAILURE(ec, EIO, zs::generic_category(), "app::operation");
    return 0;
  }
  // Clears what an earlier call left in ec, so a caller can reuse one code for several operations.
  zs::detail::report_success(ec);
  return 42;
}

TEST(std_interop, codes_round_trip_through_std_error_code) {
  // The cases cover zero, a negative value, the default code and a category that std does not
  // know.
  const error_code cases[] = {
      error_code(EINVAL, zs::generic_category()), error_code(0, zs::generic_category()),
      error_code(EACCES, zs::system_category()),  error_code(),
      error_code(-7, zs::system_category()),      error_code(app::parse_errc::too_long),
  };
  for (const error_code& z : cases) {
    SCOPED_TRACE(z.category().name() + std::string(":") + std::to_string(z.value()));
    const std::error_code s = z;
    EXPECT_EQ(s.value(), z.value());
    const error_code back(s);
    EXPECT_EQ(back, z);
    // The address must be that of the original category. A wrapper around the std form would have
    // the same name and messages but would compare unequal.
    EXPECT_EQ(&back.category(), &z.category());
    EXPECT_EQ(back.message(), z.message());
  }
  // Codes of the standard categories become the zorvic ones.
  EXPECT_EQ(error_code(std::make_error_code(std::errc::timed_out)),
            error_code(ETIMEDOUT, zs::generic_category()));
  EXPECT_EQ(error_code(std::error_code(ENOENT, std::system_category())),
            error_code(ENOENT, zs::system_category()));
}

TEST(std_interop, conditions_round_trip_through_std_error_condition) {
  const error_condition cases[] = {
      error_condition(std::errc::permission_denied),
      error_condition(5, zs::system_category()),
      error_condition(app::app_condition::bad_input),
  };
  for (const error_condition& z : cases) {
    SCOPED_TRACE(z.category().name());
    const std::error_condition s = z;
    EXPECT_EQ(error_condition(s), z);
  }
  EXPECT_EQ(error_condition(std::make_error_condition(std::errc::io_error)),
            error_condition(std::errc::io_error));
}

TEST(std_interop, codes_of_other_std_categories_keep_their_category) {
  const std::error_code future = std::make_error_code(std::future_errc::broken_promise);
  const error_code z(future);
  EXPECT_STREQ(z.category().name(), "future");
  EXPECT_EQ(z.value(), future.value());
  EXPECT_EQ(z.message(), future.message());
  EXPECT_EQ(error_code(future), z);  // one adapter per std category
  // Adapters are told apart by the std category they stand for, so the iostream and future
  // categories must not share one.
  EXPECT_NE(error_code(std::make_error_code(std::io_errc::stream)).category(), z.category());
  const std::error_code back = z;
  EXPECT_EQ(back, future);
  // The way back unwraps the adapter and gives the std category itself, again compared by address.
  EXPECT_EQ(&back.category(), &std::future_category());
  // Conditions keep the std category's mapping: io_errc's condition is its own.
  const error_code io(std::make_error_code(std::io_errc::stream));
  EXPECT_EQ(io.default_error_condition(), error_condition(std::make_error_condition(std::io_errc::stream)));
  EXPECT_TRUE(io == error_condition(std::make_error_condition(std::io_errc::stream)));
}

TEST(std_interop, a_std_code_receives_a_zorvic_operations_outcome) {
  std::error_code ec = std::make_error_code(std::errc::invalid_argument);
  // operation() takes a zorvic error_code&, which into(ec) stands in for; the outcome is in ec
  // once the full statement is over, so the next line can read it.
  EXPECT_EQ(operation(true, zs::into(ec)), 0);
  EXPECT_EQ(ec, std::error_code(EIO, std::generic_category()));
  EXPECT_EQ(ec, std::errc::io_error);
  // ec still holds EIO here, so the success has to overwrite it.
  EXPECT_EQ(operation(false, zs::into(ec)), 42);
  EXPECT_FALSE(ec);
  EXPECT_EQ(&ec.category(), &std::system_category());  // the cleared state

  auto throwing = [](error_code& c) {
    // Stores a value before throwing, to show that this half-finished outcome does not reach the
    // caller's std code.
    c.assign(1, zs::generic_category());
    throw std::runtime_error("midway");
  };
  ec = std::make_error_code(std::errc::invalid_argument);
  EXPECT_THROW(throwing(zs::into(ec)), std::runtime_error);
  EXPECT_EQ(ec, std::errc::invalid_argument);  // untouched when an exception leaves
}

TEST(std_interop, enumerations_make_codes_and_conditions) {
  error_code ec = app::parse_errc::bad_digit;
  EXPECT_EQ(&ec.category(), &app::parse_category());
  EXPECT_EQ(ec.value(), 1);
  EXPECT_TRUE(ec == app::parse_errc::bad_digit);
  EXPECT_TRUE(ec != app::parse_errc::too_long);
  ec = app::parse_errc::too_long;
  EXPECT_EQ(ec.message(), "too long");
  EXPECT_TRUE(ec == app::app_condition::bad_input);  // through the category's condition
  error_condition cond = app::app_condition::bad_input;
  EXPECT_EQ(&cond.category(), &app::condition_category());
  EXPECT_TRUE(ec == cond);

  EXPECT_EQ(zs::make_error_code(std::errc::not_supported), error_code(ENOTSUP, zs::generic_category()));
  EXPECT_EQ(zs::make_error_condition(std::errc::not_supported), error_condition(std::errc::not_supported));
  EXPECT_TRUE(error_code(EIO, zs::generic_category()) == std::errc::io_error);
  // Because std::errc names conditions, comparing a code with it goes through the category's
  // mapping and is not a test for one exact number.
  static_assert(zs::is_error_condition_enum<std::errc>::value, "std::errc names conditions");
  static_assert(!zs::is_error_code_enum<std::errc>::value, "not codes");
  static_assert(std::is_convertible<app::parse_errc, error_code>::value, "codes from the enumeration");
  static_assert(!std::is_convertible<app::parse_errc, error_condition>::value, "not conditions");
  // Going to std is implicit, as in "std::error_code s = z"; coming back has to be spelled
  // error_code(s).
  static_assert(!std::is_convertible<std::error_code, error_code>::value, "from std only explicitly");
}

TEST(std_interop, codes_and_conditions_hash_as_they_compare) {
  std::unordered_map<error_code, int> seen;
  // EIO appears under two categories and must give two entries: equality looks at the category as
  // well as the value, so three keys remain with the enumeration's code.
  seen[error_code(EIO, zs::system_category())] = 1;
  seen[error_code(EIO, zs::generic_category())] = 2;
  seen[app::parse_errc::bad_digit] = 3;
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.at(error_code(EIO, zs::system_category())), 1);
  EXPECT_EQ(seen.at(error_code(app::parse_errc::bad_digit)), 3);
  // Equal objects must have equal hashes, or an unordered_map would miss a key that arrived by way
  // of std.
  EXPECT_EQ(std::hash<error_code>()(error_code(std::error_code(EIO, std::system_category()))),
            std::hash<error_code>()(error_code(EIO, zs::system_category())));
  std::unordered_map<error_condition, int> conditions{{std::errc::io_error, 1}};
  EXPECT_EQ(conditions.count(error_code(EIO, zs::generic_category()).default_error_condition()), 1u);
}

TEST(std_interop, system_error_is_caught_as_itself_or_a_runtime_error_not_as_std_system_error) {
  static_assert(std::is_base_of<std::runtime_error, zs::system_error>::value, "a runtime error");
  static_assert(!std::is_base_of<std::system_error, zs::system_error>::value, "not a std::system_error");
  bool caught_as_std_system_error = false;
  try {
    try {
      // If the inner handler matched, it would take the exception and set the flag. As the types
      // are unrelated, the exception passes on to the outer handler.
      operation(true, zorvic::throw_on_error());
    } catch (const std::system_error&) {
      caught_as_std_system_error = true;
    }
  } catch (const zs::system_error& e) {
    EXPECT_EQ(e.code(), error_code(EIO, zs::generic_category()));
    // A program that wants a std::system_error makes one from the code.
    const std::system_error as_std(e.code(), "app::operation");
    EXPECT_EQ(as_std.code(), std::error_code(EIO, std::generic_category()));
  }
  EXPECT_FALSE(caught_as_std_system_error);
  // Also fails if nothing is thrown, a case the flag above would not reveal.
  EXPECT_THROW(operation(true, zorvic::throw_on_error()), std::runtime_error);
}

}  // namespace
