// A user's program on zorvic_system: the two categories, codes and conditions, the std
// conversions, and system_error's text.
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "expect.h"
#include "zorvic/system/error_code.hpp"
#include "zorvic/system/system_error.hpp"
#include "zorvic/system/throw_on_error.hpp"

namespace zs = zorvic::system;

namespace {

// An operation in the throw-or-store convention, failing with EINVAL of the generic category.
void refuse(zs::error_code& ec) { zs::detail::report_failure(ec, EINVAL, zs::generic_category(), "refuse"); }

}  // namespace

int main() {
  EXPECT(std::strcmp(zs::generic_category().name(), "generic") == 0);
  EXPECT(std::strcmp(zs::system_category().name(), "system") == 0);

  const zs::error_code none;
  EXPECT(!none);
  const zs::error_code io(EIO, zs::generic_category());
  EXPECT(io == std::errc::io_error);
  EXPECT(io.default_error_condition() == zs::error_condition(EIO, zs::generic_category()));
  EXPECT(!io.message().empty());

  const std::error_code as_std = io;
  EXPECT(as_std.category() == std::generic_category());
  EXPECT(as_std.value() == EIO);
  EXPECT(zs::error_code(as_std) == io);

  zs::error_code ec;
  refuse(ec);
  EXPECT(ec.value() == EINVAL);
  EXPECT(&ec.category() == &zs::generic_category());

  bool caught = false;
  try {
    refuse(zs::throw_on_error());
  } catch (const zs::system_error& e) {
    caught = true;
    EXPECT(e.code() == std::errc::invalid_argument);
    EXPECT(std::string(e.what()) == "refuse: " + e.code().message());
  }
  EXPECT(caught);
  return expect_status();
}
