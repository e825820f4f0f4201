// handle_manager against a counting seam: which handles reach the system's close, and failed
// duplication.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "fd_count.hpp"
#include "seam.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"

namespace {

using zorvic::detail::win32::handle;
using zorvic::detail::win32::handle_from_fd;
using zorvic::detail::win32::handle_manager;
using zorvic::detail::win32::invalid_handle_value;

// The replacement lambda captures nothing, so its count lives at namespace scope and the fixture
// sets it back to 0 for each test.
std::atomic<int> closes{0};

// Each close is counted and then really carried out, so a test can check both the number of closes
// and, in TearDown(), that the process holds as many descriptors as before.
class counting_closes : public ::testing::Test {
 protected:
  counting_closes() {
    closes = 0;
    seam::os::current_handle_calls.close_handle = [](void* h) noexcept {
      ++closes;
      seam::os::close_handle(h);
    };
  }
  // Runs after the test body's locals are destroyed, so closes made by their destructors are
  // included.
  void TearDown() override { EXPECT_EQ(open_descriptor_count(), fds_before_); }
  // Members are initialized before the constructor's body runs, so this saves the calls as they
  // were before close_handle is replaced.
  seam::restore_calls restore_;
  const int fds_before_ = open_descriptor_count();
};

TEST_F(counting_closes, assigning_over_null_or_the_invalid_value_closes_nothing) {
  const handle empty_values[] = {nullptr, invalid_handle_value()};
  for (handle held : empty_values) {
    SCOPED_TRACE(held == nullptr ? "null" : "all bits set");
    closes = 0;
    // From null, the assignments replace null, all bits set and null again. From all bits set, the
    // first one assigns the held value and returns before cleanup().
    handle_manager h(held);
    h = invalid_handle_value();
    h = nullptr;
    h = invalid_handle_value();
    EXPECT_EQ(closes.load(), 0);
  }
  EXPECT_EQ(closes.load(), 0);  // nor do their destructors
}

// The test closes fd itself with ::close(), which bypasses the counted call but still balances the
// descriptor count.
TEST_F(counting_closes, released_handles_are_never_closed) {
  const int fd = ::dup(0);
  ASSERT_GE(fd, 0);
  {
    handle_manager h(handle_from_fd(fd));
    EXPECT_EQ(h.release(), handle_from_fd(fd));
  }
  EXPECT_EQ(closes.load(), 0);
  ::close(fd);
}

TEST_F(counting_closes, assigning_the_held_handle_closes_nothing_and_the_destructor_closes_once) {
  const int fd = ::dup(0);
  ASSERT_GE(fd, 0);
  {
    handle_manager h(handle_from_fd(fd));
    h = handle_from_fd(fd);
    // Reading the count inside the scope separates the assignment from the destructor, which adds
    // the one close expected below.
    EXPECT_EQ(closes.load(), 0);
  }
  EXPECT_EQ(closes.load(), 1);
}

TEST_F(counting_closes, a_failed_duplicate_throws_resource_error_11_and_keeps_the_original) {
  // Makes every duplication fail without using up descriptors; restore_ puts the real call back.
  seam::os::current_handle_calls.duplicate_handle = [](void*) noexcept -> void* { return nullptr; };
  const int fd = ::dup(0);
  ASSERT_GE(fd, 0);
  handle_manager h(handle_from_fd(fd));
  try {
    (void)h.duplicate();
    ADD_FAILURE() << "no exception";
  } catch (const zorvic::thread_resource_error& e) {
    EXPECT_EQ(e.code().value(), 11);
    EXPECT_EQ(&e.code().category(), &zorvic::system::generic_category());
    // 29 is the length of the expected prefix, so further text may follow it in what().
    EXPECT_EQ(std::strncmp(e.what(), "zorvic::thread_resource_error", 29), 0) << e.what();
  }
  EXPECT_EQ(static_cast<handle>(h), handle_from_fd(fd));
  // h is still alive here; its destructor closes fd afterwards, before TearDown() counts.
  EXPECT_EQ(closes.load(), 0);
}

}  // namespace
