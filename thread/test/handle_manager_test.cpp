// handle_manager through a library's exported copy: ownership, release, duplication, and the
// process's descriptor count before and after.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "fd_count.hpp"
#include "zorvic/thread/detail/handle_manager.hpp"

namespace {

using zorvic::detail::win32::fd_from_handle;
using zorvic::detail::win32::handle;
using zorvic::detail::win32::handle_from_fd;
using zorvic::detail::win32::handle_manager;
using zorvic::detail::win32::invalid_handle_value;

// F_GETFD fails on a closed descriptor. A number that had been reused would count as open, so the
// tests open nothing between the close and this check.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Returns the read end and stores the write end in *writer. The caller owns both and must close
// each, directly or through a handle_manager.
int new_pipe_reader(int* writer) {
  int fds[2];
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // returns an int.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  *writer = fds[1];
  return fds[0];
}

// before_ is read before the test body runs and compared after its locals are gone, so a manager
// may still hold its descriptor at the end of the body. A leak and a descriptor closed by mistake
// both change the count.
class handle_manager_fds : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(open_descriptor_count(), before_) << "descriptors leaked or lost"; }
  const int before_ = open_descriptor_count();
};

// Descriptor 0 is a real one, so its handle must differ from null, which means no descriptor. A
// plain cast of the number to a pointer would confuse the two.
TEST(handle_encoding, keeps_null_and_all_bits_invalid_and_descriptor_zero_valid) {
  EXPECT_EQ(handle_from_fd(-1), nullptr);
  EXPECT_NE(handle_from_fd(0), nullptr);
  EXPECT_NE(handle_from_fd(0), invalid_handle_value());
  EXPECT_EQ(fd_from_handle(handle_from_fd(0)), 0);
  EXPECT_EQ(fd_from_handle(handle_from_fd(12345)), 12345);
  EXPECT_EQ(fd_from_handle(nullptr), -1);
  EXPECT_TRUE(zorvic::detail::win32::is_valid_handle(handle_from_fd(0)));
  EXPECT_FALSE(zorvic::detail::win32::is_valid_handle(nullptr));
  EXPECT_FALSE(zorvic::detail::win32::is_valid_handle(invalid_handle_value()));
}

TEST_F(handle_manager_fds, destructor_closes_the_held_descriptor) {
  int writer;
  const int reader = new_pipe_reader(&writer);
  { handle_manager h(handle_from_fd(reader)); }
  EXPECT_FALSE(is_open(reader));
  ::close(writer);
}

// The assignment closes the reader and h's destructor closes the writer, so no ::close() is needed
// here.
TEST_F(handle_manager_fds, assignment_closes_the_old_descriptor_and_holds_the_new_one) {
  int writer;
  const int reader = new_pipe_reader(&writer);
  handle_manager h(handle_from_fd(reader));
  h = handle_from_fd(writer);
  EXPECT_FALSE(is_open(reader));
  EXPECT_TRUE(is_open(writer));
  EXPECT_EQ(static_cast<handle>(h), handle_from_fd(writer));
}

// Were the held handle closed before being stored again, is_open() would fail and the destructor
// would close a dead number.
TEST_F(handle_manager_fds, assignment_of_the_held_handle_keeps_it_open) {
  int writer;
  const int reader = new_pipe_reader(&writer);
  handle_manager h(handle_from_fd(reader));
  h = handle_from_fd(reader);
  EXPECT_TRUE(is_open(reader));
  EXPECT_EQ(static_cast<handle>(h), handle_from_fd(reader));
  ::close(writer);
}

// After release() the descriptor belongs to the test. The wrapper's destructor then finds null and
// closes nothing, so the reader is still open after the scope.
TEST_F(handle_manager_fds, release_leaves_the_descriptor_open_and_the_wrapper_empty) {
  int writer;
  const int reader = new_pipe_reader(&writer);
  {
    handle_manager h(handle_from_fd(reader));
    EXPECT_EQ(h.release(), handle_from_fd(reader));
    EXPECT_TRUE(!h);
    EXPECT_EQ(static_cast<handle>(h), nullptr);
  }
  EXPECT_TRUE(is_open(reader));
  ::close(reader);
  ::close(writer);
}

// The copy must be a descriptor of its own on the same pipe, usable after the original has been
// closed.
TEST_F(handle_manager_fds, duplicate_gives_a_second_working_descriptor) {
  int writer_fd;
  const int reader = new_pipe_reader(&writer_fd);
  handle_manager writer(handle_from_fd(writer_fd));
  handle_manager copy(writer.duplicate());
  const int copy_fd = fd_from_handle(copy);
  ASSERT_NE(copy_fd, writer_fd);
  // Close-on-exec belongs to the single descriptor and a plain dup() clears it, so the duplicate
  // has to set it again.
  EXPECT_EQ(::fcntl(copy_fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  writer = nullptr;  // the original is gone, the copy still writes into the pipe
  // Stops the test on failure: with the copy still open and the pipe empty, the read below would
  // block for ever.
  ASSERT_EQ(::write(copy_fd, "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(reader, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  ::close(reader);
}

// Both values that stand for no descriptor must fail alike. m's destructor then closes nothing,
// since neither value is a valid handle.
TEST_F(handle_manager_fds, duplicate_of_no_descriptor_throws_resource_error_11) {
  const handle invalid[] = {nullptr, invalid_handle_value()};
  for (handle h : invalid) {
    SCOPED_TRACE(h == nullptr ? "null" : "all bits set");
    handle_manager m(h);
    try {
      (void)m.duplicate();
      ADD_FAILURE() << "no exception";
    } catch (const zorvic::thread_resource_error& e) {
      EXPECT_EQ(e.code().value(), 11);
      EXPECT_EQ(std::strncmp(e.what(), "zorvic::thread_resource_error", 29), 0) << e.what();
    }
  }
}

// Nothing is closed by a swap. Each descriptor changes owner once and is closed by the manager
// that holds it at the end, so the writer goes with a and the reader with b.
TEST_F(handle_manager_fds, swap_exchanges_and_self_swap_keeps) {
  int writer;
  const int reader = new_pipe_reader(&writer);
  handle_manager a(handle_from_fd(reader));
  handle_manager b(handle_from_fd(writer));
  a.swap(b);
  EXPECT_EQ(static_cast<handle>(a), handle_from_fd(writer));
  EXPECT_EQ(static_cast<handle>(b), handle_from_fd(reader));
  a.swap(a);
  EXPECT_EQ(static_cast<handle>(a), handle_from_fd(writer));
}

// operator! compares with null only, whereas cleanup() also skips the value with all bits set. A
// false !h therefore does not mean that there is something to close.
TEST(handle_manager, invalid_value_counts_as_held_but_empty_only_when_null) {
  handle_manager none;
  EXPECT_TRUE(!none);
  handle_manager invalid(invalid_handle_value());
  EXPECT_FALSE(!invalid);
}

}  // namespace
