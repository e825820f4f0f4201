// random_device on Linux: the /dev/urandom provider, refused names, fork.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "emulator.hpp"
#include "random_values.hpp"
#include "zorvic/random/random_device.hpp"

// Drives random_device through its public interface against the real kernel. Sampled values and
// refused names are judged by shared helpers, the latter expecting ENODEV and the full message
// text. The fork test sends the child's values back through a pipe to compare them with the
// parent's.
const char* const random_test::other_provider = "/dev/urandom";

namespace {

using random_test::default_name;
using random_test::expect_random_values;

using zorvic::random::random_device;

TEST(random_device, urandom_provider) {
  random_device rd("/dev/urandom");
  expect_random_values(rd);
  EXPECT_EQ(rd.entropy(), 10.0);
}

TEST(random_device, unknown_or_inexact_names_fail_to_acquire) {
  const std::string tokens[] = {
      "",
      "default",
      "microsoft base cryptographic provider v1.0",
      "Microsoft Base Cryptographic Provider v1.0 ",
      "Microsoft Base Cryptographic Provider",
      "/DEV/URANDOM",
      "/dev/urandom/",
      "/dev/random",  // a real device, but not a provider name: never opened
      "/etc/passwd",
      std::string("/dev/urandom\0x", 14),
  };
  // The last token is 14 characters long, so comparing it with the 12-character table name fails
  // despite the embedded NUL.
  for (const std::string& token : tokens) random_test::expect_refused(token, ENODEV);
}

// After fork the child must not hand out the values its parent hands out next.
TEST(random_device, forked_child_draws_other_values) {
  ZORVIC_SKIP_EMULATOR_ARTEFACT("MADV_WIPEONFORK",
                                "qemu-user accepts the advice and ignores it, so the child inherits the "
                                "parent's block of drawn values");
  for (const char* name : {default_name.c_str(), "/dev/urandom"}) {
    SCOPED_TRACE(name);
    random_device rd(name);
    (void)rd();  // fills the block before the fork
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unsigned int v[4];
      // One draw leaves 252 of the block's 256 bytes; unwiped, they would give these four draws
      // the parent's next values.
      for (auto& x : v) x = rd();
      const ssize_t n = ::write(fds[1], v, sizeof v);
      ::_exit(n == static_cast<ssize_t>(sizeof v) ? 0 : 1);
    }
    ::close(fds[1]);
    unsigned int child[4] = {}, parent[4];
    for (auto& x : parent) x = rd();
    // The parent's write end is closed, so a child that dies early yields end of file here, not a
    // hang.
    ASSERT_EQ(::read(fds[0], child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Whole sequences are compared, so one value matching by chance does not fail the test.
    EXPECT_NE(std::vector<unsigned int>(child, child + 4), std::vector<unsigned int>(parent, parent + 4));
  }
}

}  // namespace
