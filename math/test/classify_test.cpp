// Classification on the bit patterns, per precision, through the exported templates.
#include <cstdint>
#include <cstring>

#include "math_api.hpp"
#include "zorvic/config.hpp"

namespace {

using namespace zorvic_math_test;
namespace tr1 = zorvic::math::tr1;

// An empty fixture, needed because typed tests take their type parameter from a class template.
// The suite declaration below runs each TYPED_TEST of this suite once for float, double and long
// double.
template <class T>
class classify : public ::testing::Test {};
TYPED_TEST_SUITE(classify, precisions);

TYPED_TEST(classify, codes_and_predicates_of_each_class) {
  using T = TypeParam;
  struct row {
    const char* what;
    T x;
    int code;
    // In each row exactly one of finite, inf and nan is true, and normal is true just where code
    // is fp_normal. The sign is independent of the class: zeros and NaNs carry one too.
    bool finite, inf, nan, normal, sign;
  };
  // The subtraction is exact because both operands are multiples of denorm_min: for float, 2^-126
  // - 2^-149 is (2^23 - 1) * 2^-149, every fraction bit set under a zero exponent.
  const T largest_subnormal = lim<T>::min() - lim<T>::denorm_min();
  // The rows sit on both sides of each class boundary. Negative zero is written -T(0), since T(-0)
  // would negate an integer and give +0. If passing the signaling NaN by value quiets it, it is
  // still a NaN, so its row holds either way.
  const row rows[] = {
      {"+0", T(0), tr1::fp_zero, true, false, false, false, false},
      {"-0", -T(0), tr1::fp_zero, true, false, false, false, true},
      {"smallest subnormal", lim<T>::denorm_min(), tr1::fp_subnormal, true, false, false, false, false},
      {"-largest subnormal", -largest_subnormal, tr1::fp_subnormal, true, false, false, false, true},
      {"smallest normal", lim<T>::min(), tr1::fp_normal, true, false, false, true, false},
      {"-1", T(-1), tr1::fp_normal, true, false, false, true, true},
      {"largest finite", lim<T>::max(), tr1::fp_normal, true, false, false, true, false},
      {"+inf", lim<T>::infinity(), tr1::fp_infinite, false, true, false, false, false},
      {"-inf", -lim<T>::infinity(), tr1::fp_infinite, false, true, false, false, true},
      {"quiet NaN", lim<T>::quiet_NaN(), tr1::fp_nan, false, false, true, false, false},
      {"-quiet NaN", -lim<T>::quiet_NaN(), tr1::fp_nan, false, false, true, false, true},
      {"signaling NaN", lim<T>::signaling_NaN(), tr1::fp_nan, false, false, true, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(tr1::fpclassify(r.x), r.code);
    EXPECT_EQ(tr1::isfinite(r.x), r.finite);
    EXPECT_EQ(tr1::isinf(r.x), r.inf);
    EXPECT_EQ(tr1::isnan(r.x), r.nan);
    EXPECT_EQ(tr1::isnormal(r.x), r.normal);
    EXPECT_EQ(tr1::signbit(r.x), r.sign);
  }
}

// The arguments are ones that arithmetic or comparison could treat as exceptional, and the results
// are discarded because just the side effect matters. The non-zero start value exposes a store of
// 0 as well as a store of an error code.
TYPED_TEST(classify, never_touches_errno) {
  using T = TypeParam;
  errno = untouched_errno;
  static_cast<void>(tr1::fpclassify(lim<T>::quiet_NaN()));
  static_cast<void>(tr1::isnan(lim<T>::signaling_NaN()));
  static_cast<void>(tr1::signbit(-lim<T>::infinity()));
  EXPECT_EQ(errno, untouched_errno);
}

#if defined(ZORVIC_ARCH_X86_64) || defined(ZORVIC_ARCH_I386)
// x86: the x87 extended format has an explicit integer bit; the encodings in which it disagrees
// with the exponent field are what the processor makes of them.
long double extended(std::uint16_t sign_exponent, std::uint64_t significand) {
  // The two copies fill all ten value bytes, so nothing of this initial zero remains in the value.
  // Bytes are copied because arithmetic does not produce the non-canonical encodings. For example,
  // extended(0x3fff, 2^63) has exponent 16383 - 16383 = 0 and significand 1, hence 1.0.
  long double x = 0;
  std::memcpy(&x, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &sign_exponent, 2);
  return x;
}

TEST(classify_extended, non_canonical_encodings_follow_the_processor) {
  constexpr std::uint64_t integer_bit = std::uint64_t(1) << 63;
  struct row {
    const char* what;
    long double x;
    int code;
  };
  // With a non-zero exponent field, a clear integer bit makes the encoding a NaN. With a zero
  // field, a set integer bit makes it normal: integer_bit | 7 reads as 2^-16382 * (1 + 7 * 2^-63),
  // seven units above the smallest normal.
  const row rows[] = {
      {"unnormal (exponent 1, integer bit clear)", extended(0x0001, 1), tr1::fp_nan},
      {"unnormal zero significand", extended(0x3fff, 0), tr1::fp_nan},
      {"pseudo-infinity", extended(0x7fff, 0), tr1::fp_nan},
      {"pseudo-NaN", extended(0xffff, 5), tr1::fp_nan},
      {"pseudo-denormal", extended(0x0000, integer_bit | 7), tr1::fp_normal},
      {"canonical subnormal", extended(0x8000, 7), tr1::fp_subnormal},
      {"canonical infinity", extended(0x7fff, integer_bit), tr1::fp_infinite},
      {"canonical quiet NaN", extended(0x7fff, integer_bit | (integer_bit >> 1)), tr1::fp_nan},
      {"1.0", extended(0x3fff, integer_bit), tr1::fp_normal},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(tr1::fpclassify(r.x), r.code);
    EXPECT_EQ(tr1::isnan(r.x), r.code == tr1::fp_nan);
    // The table fixes the expected class, while the std functions serve as a second reference, so
    // the two libraries must also agree on these encodings.
    EXPECT_EQ(tr1::isnan(r.x), std::isnan(r.x));
    EXPECT_EQ(tr1::isnormal(r.x), std::isnormal(r.x));
    EXPECT_EQ(tr1::isfinite(r.x), std::isfinite(r.x));
  }
  // The sign is bit 15 of the first argument, whatever the class: set in 0x8000, clear in 0x7fff
  // even though that encoding counts as a NaN.
  EXPECT_TRUE(tr1::signbit(extended(0x8000, 7)));
  EXPECT_FALSE(tr1::signbit(extended(0x7fff, 0)));
}
#elif defined(ZORVIC_ARCH_AARCH64)
// AArch64: long double is IEEE binary128, one 128-bit word; every encoding is canonical, and the
// fraction spans both halves, so a class may hang on a single bit of either half.
long double quad(std::uint64_t high, std::uint64_t low) {
  long double x = 0;
  // Little-endian order puts the low half first. The high half holds the sign, 15 exponent bits
  // and the top 48 fraction bits.
  std::memcpy(&x, &low, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &high, 8);
  return x;
}

TEST(classify_binary128, every_fraction_bit_counts) {
  struct row {
    const char* what;
    long double x;
    int code;
    bool sign;
  };
  // Infinity and the NaN of the lowest fraction bit share the same high half, so a classifier that
  // ignored the low half would confuse them. The quiet bit is 0x0000800000000000 of the high half;
  // the signaling row leaves it clear and sets the bit below.
  const row rows[] = {
      {"-0", quad(0x8000000000000000u, 0), tr1::fp_zero, true},
      {"smallest subnormal (lowest bit of the low half)", quad(0, 1), tr1::fp_subnormal, false},
      {"subnormal of the high half's top fraction bit", quad(0x8000800000000000u, 0), tr1::fp_subnormal,
       true},
      {"smallest normal", quad(0x0001000000000000u, 0), tr1::fp_normal, false},
      {"1.0", quad(0x3fff000000000000u, 0), tr1::fp_normal, false},
      {"largest finite", quad(0x7ffeffffffffffffu, ~std::uint64_t{0}), tr1::fp_normal, false},
      {"infinity", quad(0x7fff000000000000u, 0), tr1::fp_infinite, false},
      {"NaN of the lowest fraction bit only", quad(0x7fff000000000000u, 1), tr1::fp_nan, false},
      {"signaling NaN of the high half", quad(0xffff400000000000u, 0), tr1::fp_nan, true},
      {"quiet NaN", quad(0x7fff800000000000u, 0), tr1::fp_nan, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(tr1::fpclassify(r.x), r.code);
    EXPECT_EQ(tr1::signbit(r.x), r.sign);
    EXPECT_EQ(tr1::isnan(r.x), std::isnan(r.x));
    EXPECT_EQ(tr1::isinf(r.x), std::isinf(r.x));
    EXPECT_EQ(tr1::isnormal(r.x), std::isnormal(r.x));
    EXPECT_EQ(tr1::isfinite(r.x), std::isfinite(r.x));
  }
  // These tie the helper to known values: with the halves swapped, the first would be a subnormal
  // instead of 1.
  EXPECT_EQ(quad(0x3fff000000000000u, 0), 1.0L);
  EXPECT_EQ(quad(0, 1), std::numeric_limits<long double>::denorm_min());
}
#endif

}  // namespace
