// The bit scans take every unsigned width whole: a size_t with bits above the low 32 included.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "detail/bit_scan.hpp"

namespace {

using zorvic::container::detail::leading_zeros;
using zorvic::container::detail::trailing_zeros;

template <class T>
class bit_scan : public ::testing::Test {};
using widths = ::testing::Types<unsigned, unsigned long, unsigned long long, std::size_t>;
TYPED_TEST_SUITE(bit_scan, widths);

TYPED_TEST(bit_scan, counts_over_the_whole_width) {
  using T = TypeParam;
  constexpr unsigned bits = sizeof(T) * 8;
  for (unsigned i = 0; i < bits; ++i) {
    SCOPED_TRACE(i);
    const T one_bit = T(1) << i;
    EXPECT_EQ(leading_zeros(one_bit), bits - 1 - i);
    EXPECT_EQ(trailing_zeros(one_bit), i);
    // With the lowest and the highest bit set too: each scan sees only its own end.
    EXPECT_EQ(leading_zeros(static_cast<T>(one_bit | 1)), bits - 1 - i);
    EXPECT_EQ(trailing_zeros(static_cast<T>(one_bit | (T(1) << (bits - 1)))), i);
  }
}

}  // namespace
