// The libraries' load-time warm-up runs before main and leaves errno as the program found it:
// C starts main with errno 0, and that must still hold with the three libraries loaded.
#include <gtest/gtest.h>

#include <cerrno>

#include "zorvic/math/c99.h"

namespace {

int errno_at_main = -1;

TEST(warm_up, leaves_errno_zero_at_program_start) { EXPECT_EQ(errno_at_main, 0); }

// Keep the three libraries needed (and so loaded) even under --as-needed.
TEST(warm_up, libraries_are_loaded) {
  EXPECT_EQ(zorvic_round(0.5) + zorvic_roundf(0.5f) + static_cast<double>(zorvic_roundl(0.5L)), 3.0);
}

}  // namespace

int main(int argc, char** argv) {
  errno_at_main = errno;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
