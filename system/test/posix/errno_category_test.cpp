// The system category on POSIX: errno numbers, strerror texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "zorvic/system/error_code.hpp"

namespace {

using zorvic::system::error_condition;
using zorvic::system::generic_category;
using zorvic::system::system_category;

TEST(system_category, message_comes_from_the_operating_system) {
  EXPECT_EQ(system_category().message(ENOENT), std::strerror(ENOENT));
  // Even a number with no errno behind it must give some text.
  EXPECT_FALSE(system_category().message(123456).empty());
}

TEST(system_category, every_errno_is_its_own_generic_condition) {
  // The number is kept and only the category changes to generic, even for -1 and 123456, which
  // name no errno. The Windows table leaves such unlisted numbers as system values.
  for (int ev : {0, ENOENT, EAGAIN, EWOULDBLOCK, ETIMEDOUT, -1, 7, 123456}) {
    SCOPED_TRACE(ev);
    EXPECT_EQ(system_category().default_error_condition(ev), error_condition(ev, generic_category()));
  }
}

}  // namespace
