// round, trunc, lround and llround: halfway cases, signed zeros, large integers, the exact range
// boundaries of long and long long, and the rounding errors of non-finite arguments.
#include <climits>

#include "math_api.hpp"
#include "zorvic/config.hpp"

namespace {

using namespace zorvic_math_test;

template <class T>
class rounding : public ::testing::Test {};
TYPED_TEST_SUITE(rounding, precisions);

TYPED_TEST(rounding, round_goes_half_away_from_zero_and_returns_plus_zero_below_one_half) {
  using T = TypeParam;
  const int p = api<T>::digits;
  const T below_half = T(0.5) - two_to<T>(-p - 1);  // the largest value below 0.5
  const T big = two_to<T>(p - 1);                   // from here on every value is an integer
  struct row {
    const char* what;
    T x, expected;
  };
  const row rows[] = {
      {"largest below 0.5", below_half, T(0)},
      {"minus largest below 0.5", -below_half, T(0)},
      {"-0.3 gives +0", T(-0.3), T(0)},
      {"-0 gives +0", -T(0), T(0)},
      {"smallest subnormal", lim<T>::denorm_min(), T(0)},
      {"0.5", T(0.5), T(1)},
      {"-0.5", T(-0.5), T(-1)},
      {"1.5", T(1.5), T(2)},
      {"2.5", T(2.5), T(3)},
      {"-2.5", T(-2.5), T(-3)},
      {"2.4", T(2.4), T(2)},
      {"-2.6", T(-2.6), T(-3)},
      {"just above 2.5", T(2.5) + two_to<T>(2 - p), T(3)},
      {"just below 2.5", T(2.5) - two_to<T>(2 - p), T(2)},
      {"2^(p-1) - 0.5", big - T(0.5), big},
      {"-(2^(p-1) - 0.5)", -(big - T(0.5)), -big},
      {"2^(p-1) + 1", big + 1, big + 1},
      {"largest finite", lim<T>::max(), lim<T>::max()},
      {"minus largest finite", -lim<T>::max(), -lim<T>::max()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_SAME_VALUE(r.expected, api<T>::round(r.x));
    EXPECT_EQ(errno, untouched_errno);
  }
}

TYPED_TEST(rounding, trunc_goes_toward_zero_keeping_the_sign_of_zero) {
  using T = TypeParam;
  const T big = two_to<T>(api<T>::digits - 1);
  struct row {
    const char* what;
    T x, expected;
  };
  const row rows[] = {
      {"-0.5 gives -0", T(-0.5), -T(0)},
      {"-0", -T(0), -T(0)},
      {"+0", T(0), T(0)},
      {"0.999", T(0.999), T(0)},
      {"3.7", T(3.7), T(3)},
      {"-3.7", T(-3.7), T(-3)},
      {"-smallest subnormal", -lim<T>::denorm_min(), -T(0)},
      {"2^(p-1) - 0.5", big - T(0.5), big - 1},
      {"-(2^(p-1) + 2)", -(big + 2), -(big + 2)},
      {"largest finite", lim<T>::max(), lim<T>::max()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_SAME_VALUE(r.expected, api<T>::trunc(r.x));
    EXPECT_EQ(errno, untouched_errno);
  }
}

TYPED_TEST(rounding, non_finite_arguments_are_rounding_errors) {
  using T = TypeParam;
  const T inf = lim<T>::infinity();
  const T nan = lim<T>::quiet_NaN();
  struct row {
    const char* what;
    T x;
    T real;  // round and trunc
    long l;
    long long ll;
  };
  const row rows[] = {
      {"+inf", inf, lim<T>::max(), LONG_MAX, LLONG_MAX},
      {"-inf", -inf, -lim<T>::max(), LONG_MIN, LLONG_MIN},
      {"NaN is not > 0", nan, -lim<T>::max(), LONG_MIN, LLONG_MIN},
      {"-NaN", -nan, -lim<T>::max(), LONG_MIN, LLONG_MIN},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = 0;
    EXPECT_SAME_VALUE(r.real, api<T>::round(r.x));
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_SAME_VALUE(r.real, api<T>::trunc(r.x));
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(api<T>::lround(r.x), r.l);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(api<T>::llround(r.x), r.ll);
    EXPECT_EQ(errno, ERANGE);
  }
}

// The range tests of lround and llround compare exact values against the limits of the declared
// result types: long is 64 bits on x86_64 and 32 bits on i386.
TYPED_TEST(rounding, llround_range_ends_exactly_at_two_to_the_63) {
  using T = TypeParam;
  const T two63 = two_to<T>(63);
  // The largest integer of T below 2^63 (2^63 - 1 for the 64-bit significand, whose neighbour
  // below 2^63 is 2^63 - 0.5 and rounds up to 2^63).
  const T below = std::trunc(std::nextafter(two63, T(0)));
  struct row {
    const char* what;
    T x;
    long long expected;
    bool fails;
  };
  const row rows[] = {
      {"2^63", two63, LLONG_MAX, true},
      {"-2^63", -two63, LLONG_MIN, false},
      {"largest below 2^63", below, static_cast<long long>(below), false},
      {"-(largest below 2^63)", -below, -static_cast<long long>(below), false},
      {"2^64", two_to<T>(64), LLONG_MAX, true},
      {"-2^64", -two_to<T>(64), LLONG_MIN, true},
      {"2.5", T(2.5), 3, false},
      {"-2.5", T(-2.5), -3, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_EQ(api<T>::llround(r.x), r.expected);
    EXPECT_EQ(errno, r.fails ? ERANGE : untouched_errno);
  }
}

TYPED_TEST(rounding, lround_follows_the_width_of_long) {
  using T = TypeParam;
  // 32 bits on i386 and on 64-bit Windows (LLP64), the word's 64 on x86_64 Linux (LP64).
  const int bits = static_cast<int>(sizeof(long) * CHAR_BIT);
  ASSERT_TRUE(bits == 32 || bits == 64) << bits;
  const T top = two_to<T>(bits - 1);  // 2^31 or 2^63: the first value out of range
  errno = untouched_errno;
  EXPECT_EQ(api<T>::lround(-top), LONG_MIN);
  const T below = std::trunc(std::nextafter(top, T(0)));
  EXPECT_EQ(api<T>::lround(below), static_cast<long>(below));
  EXPECT_EQ(errno, untouched_errno);
  errno = 0;
  EXPECT_EQ(api<T>::lround(top), LONG_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(api<T>::lround(-top * 2), LONG_MIN);
  EXPECT_EQ(errno, ERANGE);
}

// The literal cases of a 32-bit long: 2147483647.4 rounds in range, 2147483647.5 rounds to 2^31.
TEST(rounding_long, lround_near_two_to_the_31) {
  struct row {
    const char* what;
    double x;
    long expected32;
    long expected64;
  };
  const row rows[] = {
      {"2147483647.4", 2147483647.4, 2147483647L, 2147483647L},
      {"2147483647.5", 2147483647.5, 2147483647L, static_cast<long>(2147483648LL)},
      {"-2147483648.4", -2147483648.4, -2147483647L - 1, -2147483647L - 1},
      {"-2147483648.5", -2147483648.5, -2147483647L - 1, static_cast<long>(-2147483649LL)},
  };
  const bool narrow = sizeof(long) == 4;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const long expected = narrow ? r.expected32 : r.expected64;
    const bool fails = narrow && (r.x > 2147483647.4 || r.x < -2147483648.4);
    errno = untouched_errno;
    EXPECT_EQ(zorvic_lround(r.x), expected);
    EXPECT_EQ(zorvic_lroundl(static_cast<long double>(r.x)), expected);
    EXPECT_EQ(errno, fails ? ERANGE : untouched_errno);
  }
  // llround(9223372036854775808.0) fails; llround(-9223372036854775808.0) succeeds.
  errno = 0;
  EXPECT_EQ(zorvic_llround(9223372036854775808.0), LLONG_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = untouched_errno;
  EXPECT_EQ(zorvic_llround(-9223372036854775808.0), LLONG_MIN);
  EXPECT_EQ(errno, untouched_errno);
}

#if defined(ZORVIC_ARCH_X86_64) || defined(ZORVIC_ARCH_I386)
// x86: the 64-bit significand holds every long long: the largest rounds exactly, one half above
// it reaches 2^63.
TEST(rounding_long, x86_extended_llround_at_the_top_of_long_long) {
  const long double top = 9223372036854775807.0L;
  errno = untouched_errno;
  EXPECT_EQ(zorvic_llroundl(top), LLONG_MAX);
  EXPECT_EQ(zorvic_llroundl(-top - 1), LLONG_MIN);
  EXPECT_EQ(errno, untouched_errno);
  errno = 0;
  EXPECT_EQ(zorvic_llroundl(top + 0.5L), LLONG_MAX);  // 2^63 - 0.5 is not representable: 2^63
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(zorvic_llroundl(-top - 2), LLONG_MIN);
  EXPECT_EQ(errno, ERANGE);
  // roundl sees all 64 bits: 2^62 + 0.5 rounds up.
  EXPECT_EQ(zorvic_roundl(4611686018427387904.5L), 4611686018427387905.0L);
}
#elif defined(ZORVIC_ARCH_AARCH64)
// AArch64: binary128 holds fractions next to every long long and integers up to 2^113; the
// rounding happens in the bits, with the carry out of the fraction moving the exponent.
TEST(rounding_long, aarch64_binary128_rounding_table) {
  struct row {
    const char* what;
    long double x, round, trunc;
  };
  const row rows[] = {
      {"2^111 + 0.5", 0x1p111L + 0.5L, 0x1p111L + 1, 0x1p111L},
      {"-(2^111 + 0.5)", -(0x1p111L + 0.5L), -(0x1p111L + 1), -0x1p111L},
      {"2^111 + 0.25", 0x1p111L + 0.25L, 0x1p111L, 0x1p111L},
      {"2^112 - 0.5: the carry reaches 2^112", 0x1p112L - 0.5L, 0x1p112L, 0x1p112L - 1},
      {"2^112 + 1: every value from 2^112 up is an integer", 0x1p112L + 1, 0x1p112L + 1, 0x1p112L + 1},
      {"2^64 + 0.5", 0x1p64L + 0.5L, 0x1p64L + 1, 0x1p64L},
      {"0.5 + 2^-113 (largest binade below 1)", 0.5L + 0x1p-113L, 1.0L, 0.0L},
      {"0.5 - 2^-114 (largest below 0.5)", 0.5L - 0x1p-114L, 0.0L, 0.0L},
      {"1.5 - 2^-112", 1.5L - 0x1p-112L, 1.0L, 1.0L},
      {"-0.75", -0.75L, -1.0L, -0.0L},
      {"2^-16494 (smallest subnormal)", 0x1p-16494L, 0.0L, 0.0L},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_SAME_VALUE(r.round, zorvic_roundl(r.x));
    EXPECT_SAME_VALUE(r.trunc, zorvic_truncl(r.x));
    EXPECT_EQ(errno, untouched_errno);
  }
  const long double top = 9223372036854775807.0L;  // 2^63 - 1, exact
  errno = untouched_errno;
  EXPECT_EQ(zorvic_llroundl(top + 0.25L), LLONG_MAX);
  EXPECT_EQ(zorvic_llroundl(top + 0.49L), LLONG_MAX);
  EXPECT_EQ(zorvic_llroundl(-top - 1.49L), LLONG_MIN);
  EXPECT_EQ(zorvic_lroundl(-0x1p63L), LONG_MIN);
  EXPECT_EQ(zorvic_llroundl(0x1p62L + 0.5L), 4611686018427387905LL);
  EXPECT_EQ(errno, untouched_errno);
  errno = 0;
  EXPECT_EQ(zorvic_llroundl(top + 0.5L), LLONG_MAX);  // 2^63 - 0.5 is exact here and rounds to 2^63
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(zorvic_llroundl(-top - 1.5L), LLONG_MIN);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(zorvic_lroundl(0x1p100L + 0.5L), LONG_MAX);  // beyond 64 bits
  EXPECT_EQ(errno, ERANGE);
}
#endif

}  // namespace
