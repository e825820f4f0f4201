// handle_manager on Windows: which kernel handles it closes, duplicates and leaves open, told by
// the handles themselves and by a census of the process's handles before and after. (No
// SCOPED_TRACE under a census: GoogleTest's first use of its thread-local trace stack on Windows
// starts a watcher thread that keeps handles of its own.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "handle_census.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"

namespace {

using zorvic::detail::win32::handle;
using zorvic::detail::win32::handle_manager;
using zorvic::detail::win32::invalid_handle_value;

bool is_open(HANDLE h) {
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) != 0;
}

HANDLE new_event() {
  const HANDLE h = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(h, nullptr);
  return h;
}

class handle_manager_handles : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(zorvic_test::handle_census::take() == before_) << "handles leaked or lost";
  }
  const zorvic_test::handle_census before_ = zorvic_test::handle_census::take();
};

TEST_F(handle_manager_handles, destructor_closes_the_held_handle) {
  const HANDLE e = new_event();
  { handle_manager h(e); }
  EXPECT_FALSE(is_open(e));
}

TEST_F(handle_manager_handles, assignment_closes_the_old_handle_and_holds_the_new_one) {
  const HANDLE first = new_event();
  const HANDLE second = new_event();
  handle_manager h(first);
  h = second;
  EXPECT_FALSE(is_open(first));
  EXPECT_TRUE(is_open(second));
  EXPECT_EQ(static_cast<handle>(h), second);
}

TEST_F(handle_manager_handles, release_leaves_the_handle_open_and_the_wrapper_empty) {
  const HANDLE e = new_event();
  {
    handle_manager h(e);
    EXPECT_EQ(h.release(), e);
    EXPECT_TRUE(!h);
  }
  EXPECT_TRUE(is_open(e));
  ::CloseHandle(e);
}

TEST_F(handle_manager_handles, assigning_over_null_or_the_invalid_value_closes_nothing) {
  const HANDLE e = new_event();
  const handle empty_values[] = {nullptr, invalid_handle_value()};
  for (handle held : empty_values) {
    handle_manager h(held);
    h = e;
    EXPECT_EQ(h.release(), e) << (held == nullptr ? "null" : "all bits set");
  }
  EXPECT_TRUE(is_open(e));
  ::CloseHandle(e);
}

TEST_F(handle_manager_handles, duplicate_names_the_same_event_through_a_new_handle) {
  handle_manager original(new_event());
  handle_manager copy(original.duplicate());
  ASSERT_TRUE(is_open(copy));
  EXPECT_NE(static_cast<handle>(copy), static_cast<handle>(original));
  DWORD flags = 0;
  ASSERT_TRUE(::GetHandleInformation(copy, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  ::SetEvent(original);
  original = nullptr;  // the original is gone, the copy still names the set event
  EXPECT_EQ(::WaitForSingleObjectEx(copy, 0, FALSE), WAIT_OBJECT_0);
}

// The census is taken after a first exception: the runtime's unwinder keeps what it makes on its
// first throw.
TEST(handle_manager, duplicate_of_no_handle_throws_resource_error_11) {
  try {
    throw zorvic::thread_resource_error(11, "warming up");
  } catch (const zorvic::thread_resource_error&) {
  }
  const zorvic_test::handle_census before = zorvic_test::handle_census::take();
  const handle invalid[] = {nullptr, invalid_handle_value()};
  for (handle h : invalid) {
    const char* which = h == nullptr ? "null" : "all bits set";
    handle_manager m(h);
    try {
      (void)m.duplicate();
      ADD_FAILURE() << "no exception for " << which;
    } catch (const zorvic::thread_resource_error& e) {
      EXPECT_EQ(e.code().value(), 11) << which;
      EXPECT_EQ(std::strncmp(e.what(), "zorvic::thread_resource_error", 29), 0) << e.what();
    }
  }
  EXPECT_TRUE(zorvic_test::handle_census::take() == before) << "handles leaked or lost";
}

TEST_F(handle_manager_handles, swap_exchanges_and_self_swap_keeps) {
  const HANDLE first = new_event();
  const HANDLE second = new_event();
  handle_manager a(first);
  handle_manager b(second);
  a.swap(b);
  EXPECT_EQ(static_cast<handle>(a), second);
  EXPECT_EQ(static_cast<handle>(b), first);
  a.swap(a);
  EXPECT_EQ(static_cast<handle>(a), second);
}

TEST(handle_manager, invalid_value_counts_as_held_but_empty_only_when_null) {
  handle_manager none;
  EXPECT_TRUE(!none);
  handle_manager invalid(invalid_handle_value());
  EXPECT_FALSE(!invalid);
}

}  // namespace
