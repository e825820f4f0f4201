// White-box: the lock's wait queues, swapped so that the system fails to provide one.
#include <gtest/gtest.h>

#include <string>

#include "detail/os.hpp"
#include "detail/rw_lock.hpp"
#include "zorvic/system/error_code.hpp"
#include "zorvic/thread_exception.hpp"

namespace {

namespace os = zorvic::type_erasure::detail::os;
using zorvic::type_erasure::detail::exclusive_guard;
using zorvic::type_erasure::detail::rw_lock;

os::calls real_calls{};
int made = 0, closed = 0, fail_at = 0;  // fail_at: the number of the creation that fails (0: none)

os::queue* counted_make() noexcept {
  // The count rises before the comparison, so with fail_at 2 the first call gets a real queue and
  // the second returns null; 0 never matches, as the count is then at least 1.
  if (++made == fail_at) return nullptr;
  return real_calls.make_queue();
}
void counted_close(os::queue* q) noexcept {
  ++closed;
  real_calls.close_queue(q);
}

class queue_seam : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the swap, because both counting functions forward to these calls and TearDown
    // puts them back.
    real_calls = os::current;
    made = closed = fail_at = 0;
    os::current = {&counted_make, &counted_close};
  }
  void TearDown() override { os::current = real_calls; }
};

TEST_F(queue_seam, a_lock_makes_three_queues_and_closes_them) {
  {
    rw_lock lock;
    // Declared after the lock, so it releases before the lock is destroyed at the end of the
    // block.
    exclusive_guard g(lock);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(closed, 0);
  }
  EXPECT_EQ(closed, 3);
}

TEST_F(queue_seam, a_queue_that_cannot_be_made_throws_thread_resource_error_and_leaks_none) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // SetUp runs once per test, not per round, so the counts restart here.
    made = closed = 0;
    fail_at = n;
    try {
      rw_lock lock;
      ADD_FAILURE() << "made";
    } catch (const zorvic::thread_resource_error& e) {
      EXPECT_EQ(e.code().value(), 11);
      EXPECT_EQ(&e.code().category(), &zorvic::system::generic_category());
      EXPECT_EQ(std::string(e.what()).rfind("zorvic::thread_resource_error", 0), 0u);
    }
    // The failed attempt counts too: for n = 2, two attempts and one close, with no third attempt.
    EXPECT_EQ(made, n);
    EXPECT_EQ(closed, n - 1);  // every queue made before the failure
  }
}

}  // namespace
