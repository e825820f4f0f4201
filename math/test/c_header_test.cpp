/*
 * Runs the C probe from a gtest case and expects zero failures.
 */
#include <gtest/gtest.h>

extern "C" int zorvic_math_c_header_probe(void);

namespace {

TEST(c_header, usable_from_c) { EXPECT_EQ(zorvic_math_c_header_probe(), 0); }

}  // namespace
