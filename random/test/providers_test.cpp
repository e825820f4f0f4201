// White-box: the provider paths with the operating-system calls swapped.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/posix/os.hpp"
#include "zorvic/random/random_device.hpp"
#include "zorvic/system/system_error.hpp"

namespace {

namespace os = zorvic::random::detail::os;
using zorvic::random::random_device;
using zorvic::system::system_category;
using zorvic::system::system_error;

// Runs random_device against a scripted operating system, so that failures, short reads and block
// reuse can be checked value by value. Tests set fields of one global script; the fakes obey it
// and record their calls, and the assertions compare those records with the values drawn. The
// fixture resets the script and installs the fakes before a test, then puts the saved calls back.
// A device must be opened and destroyed while the fakes are installed, which holds for devices
// local to a test body.
const std::string default_name = "Microsoft Base Cryptographic Provider v1.0";

// A provider whose bytes count up 0, 1, 2, ... and whose calls fail as scripted.
struct script {
  int probe_errno = 0;
  int open_errno = 0;
  int close_errno = 0;
  bool map_fails = false;
  std::vector<int> read_errnos;  // errno of the next reads (0: a good read)
  long max_chunk = 1 << 20;      // longest answer of one read
  bool at_end = false;           // the device reads end of file
  unsigned char next = 0;
  std::vector<std::size_t> reads;  // sizes asked for
  int closes = 0, unmaps = 0, maps = 0;
};
script fake;
// One array backs every fake mapping, and each mapping zeroes it, so a test must not rely on an
// older device's block once another device has mapped its own.
alignas(4096) unsigned char block_memory[4096];

long provide(void* buffer, std::size_t size) noexcept {
  // The size is noted before a scripted failure can return, so failed attempts appear in reads
  // too.
  fake.reads.push_back(size);
  // Each read uses up one entry, 0 included, and an empty list scripts no error. A failing read
  // returns before the counter moves, so no byte is lost.
  if (!fake.read_errnos.empty()) {
    const int e = fake.read_errnos.front();
    fake.read_errnos.erase(fake.read_errnos.begin());
    if (e != 0) {
      errno = e;
      return -1;
    }
  }
  if (fake.at_end) return 0;
  const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(fake.max_chunk));
  auto* p = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < n; ++i) p[i] = fake.next++;
  return static_cast<long>(n);
}

// Lambdas without captures convert to plain function pointers but carry no state, which is why
// they all work on the global script.
const os::calls fakes = {
    []() noexcept -> int {
      if (fake.probe_errno) {
        errno = fake.probe_errno;
        return -1;
      }
      return 0;
    },
    [](void* b, std::size_t n) noexcept { return provide(b, n); },
    []() noexcept -> int {
      if (fake.open_errno) {
        errno = fake.open_errno;
        return -1;
      }
      return 7;
    },
    [](int fd, void* b, std::size_t n) noexcept { return fd == 7 ? provide(b, n) : (errno = EBADF, -1L); },
    [](int) noexcept -> int {
      // Counted before the scripted failure, so a close that fails still counts as one.
      ++fake.closes;
      if (fake.close_errno) {
        errno = fake.close_errno;
        return -1;
      }
      return 0;
    },
    [](std::size_t n) noexcept -> void* {
      if (fake.map_fails || n > sizeof block_memory) return nullptr;
      ++fake.maps;
      std::memset(block_memory, 0, sizeof block_memory);
      return block_memory;
    },
    [](void*, std::size_t) noexcept { ++fake.unmaps; },
};

class providers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = os::current;
    fake = script{};
    os::current = fakes;
  }
  void TearDown() override { os::current = saved_; }

 private:
  os::calls saved_{};
};

// The value made of the four bytes b, b+1, b+2, b+3 in memory order.
unsigned int bytes_from(unsigned char b) {
  const unsigned char bytes[4] = {b, static_cast<unsigned char>(b + 1), static_cast<unsigned char>(b + 2),
                                  static_cast<unsigned char>(b + 3)};
  unsigned int v;
  // Copying the bytes keeps the expected value right for either byte order: b = 4 gives 0x07060504
  // on a little-endian machine.
  std::memcpy(&v, bytes, 4);
  return v;
}

template <class F>
void expect_failure(F f, int value, const std::string& message, const std::string& name) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const system_error& e) {
    EXPECT_EQ(e.code().value(), value);
    // Categories are compared by address, so it must be the very same category object.
    EXPECT_EQ(&e.code().category(), &system_category());
    EXPECT_EQ(std::string(e.what()), "zorvic::random_device: " + message +
                                         " Cryptographic Service Provider " + name + ": " +
                                         system_category().message(value));
  }
}

TEST_F(providers, one_read_serves_sixty_four_values) {
  for (const std::string& name : {default_name, std::string("/dev/urandom")}) {
    SCOPED_TRACE(name);
    fake = script{};
    random_device rd(name);
    // Value i is made of bytes 4i to 4i+3; the last, i = 63, takes 252 to 255 and uses up the
    // 256-byte block.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(rd(), bytes_from(static_cast<unsigned char>(4 * i)));
    EXPECT_EQ(fake.reads, std::vector<std::size_t>{256});
    EXPECT_EQ(rd(), bytes_from(0));  // the next block: 256 bytes later the counter wrapped
    EXPECT_EQ(fake.reads.size(), 2u);
  }
  // The script is reset on each pass, so this counts only the /dev/urandom device, destroyed at
  // the end of the second pass.
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(providers, without_wipe_on_fork_memory_each_value_is_read_alone) {
  fake.map_fails = true;
  random_device rd;
  EXPECT_EQ(rd(), bytes_from(0));
  EXPECT_EQ(rd(), bytes_from(4));
  EXPECT_EQ(fake.reads, (std::vector<std::size_t>{4, 4}));
}

TEST_F(providers, interrupted_and_short_reads_are_completed) {
  fake.map_fails = true;
  fake.read_errnos = {EINTR, EINTR, 0};
  fake.max_chunk = 1;
  random_device rd;
  EXPECT_EQ(rd(), bytes_from(0));
  // Two interrupted tries and the first good one ask for all 4 bytes; one byte arrives per read,
  // so the rest ask for 3, 2 and 1.
  EXPECT_EQ(fake.reads, (std::vector<std::size_t>{4, 4, 4, 3, 2, 1}));
}

TEST_F(providers, read_failures) {
  fake.read_errnos = {EFAULT};
  random_device rd;
  expect_failure([&rd] { rd(); }, EFAULT, "error while reading", default_name);
  EXPECT_EQ(rd(), bytes_from(0));  // a later read may succeed

  random_device dev("/dev/urandom");
  // A read that returns 0 sets no errno, yet the device must report an error, here EIO, instead of
  // retrying forever.
  fake.at_end = true;
  expect_failure([&dev] { dev(); }, EIO, "error while reading", "/dev/urandom");
}

TEST_F(providers, acquire_failures) {
  fake.probe_errno = ENOSYS;
  expect_failure([] { random_device rd; }, ENOSYS, "Could not acquire CSP context", default_name);
  fake.probe_errno = 0;
  fake.open_errno = EACCES;
  expect_failure([] { random_device rd("/dev/urandom"); }, EACCES, "Could not acquire CSP context",
                 "/dev/urandom");
  // open_errno is still EACCES here, so getting ENODEV shows that the unknown name is refused
  // without reporting an open error.
  expect_failure([] { random_device rd("nope"); }, ENODEV, "Could not acquire CSP context", "nope");
  EXPECT_EQ(fake.maps, 0);
  EXPECT_EQ(fake.closes, 0);
}

TEST_F(providers, release_failure_is_thrown_from_the_destructor) {
  fake.close_errno = EIO;
  // Construction succeeds; the exception leaves the destructor as the lambda's scope ends, and the
  // counts below show that the provider was still closed and unmapped.
  expect_failure([] { random_device rd("/dev/urandom"); }, EIO, "Could not release CSP context",
                 "/dev/urandom");
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.unmaps, 1);
}

TEST_F(providers, release_failure_during_unwinding_is_dropped) {
  fake.close_errno = EIO;
  try {
    random_device rd("/dev/urandom");
    // The device is destroyed while this exception is in flight; a second one leaving its
    // destructor would end the program through std::terminate.
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(fake.closes, 1);
}

}  // namespace
