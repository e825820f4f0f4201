// random_device through the public interface, with the real providers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zorvic/random/random_device.hpp"
#include "zorvic/system/system_error.hpp"

namespace {

using zorvic::random::random_device;
using zorvic::system::system_category;
using zorvic::system::system_error;

const std::string default_name = "Microsoft Base Cryptographic Provider v1.0";

// Values of a working provider: all bits vary, repeats are (practically) absent.
void expect_random_values(random_device& rd) {
  unsigned int all_or = 0, all_and = ~0u;
  std::set<unsigned int> seen;
  for (int i = 0; i < 1000; ++i) {
    const unsigned int v = rd();
    all_or |= v;
    all_and &= v;
    seen.insert(v);
  }
  EXPECT_EQ(all_or, 0xFFFFFFFFu);
  EXPECT_EQ(all_and, 0u);
  EXPECT_GE(seen.size(), 998u);
}

TEST(random_device, default_provider_gives_32_bit_values) {
  static_assert(sizeof(random_device::result_type) == 4, "32-bit values");
  random_device rd;
  expect_random_values(rd);
  EXPECT_EQ(rd.entropy(), 10.0);
  random_device named(default_name);
  expect_random_values(named);
}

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
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    try {
      random_device rd(token);
      ADD_FAILURE() << "opened";
    } catch (const system_error& e) {
      EXPECT_EQ(&e.code().category(), &system_category());
      EXPECT_EQ(e.code().value(), ENODEV);
      const std::string prefix =
          "zorvic::random_device: Could not acquire CSP context Cryptographic Service Provider ";
      const std::string what = e.what();
      const std::string expected = (prefix + token).c_str();  // the text ends at a NUL of the token
      EXPECT_EQ(what.compare(0, expected.size(), expected), 0) << what;
      EXPECT_EQ(what.substr(expected.size(), 2), ": ");
    }
  }
}

TEST(random_device, devices_in_parallel_threads) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&failures, k] {
      random_device rd(k % 2 ? "/dev/urandom" : default_name);
      unsigned int all_or = 0;
      for (int i = 0; i < 5000; ++i) all_or |= rd();
      if (all_or != 0xFFFFFFFFu) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// After fork the child must not hand out the values its parent hands out next.
TEST(random_device, forked_child_draws_other_values) {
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
      for (auto& x : v) x = rd();
      const ssize_t n = ::write(fds[1], v, sizeof v);
      ::_exit(n == static_cast<ssize_t>(sizeof v) ? 0 : 1);
    }
    ::close(fds[1]);
    unsigned int child[4] = {}, parent[4];
    for (auto& x : parent) x = rd();
    ASSERT_EQ(::read(fds[0], child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(std::vector<unsigned int>(child, child + 4), std::vector<unsigned int>(parent, parent + 4));
  }
}

}  // namespace
