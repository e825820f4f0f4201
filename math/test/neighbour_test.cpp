// nextafter and nexttoward: the spacing around powers of two, subnormal steps, the scaled path
// of the smallest normals, the ends of the range, infinities, NaNs and signed zeros.
#include <cfloat>

#include "math_api.hpp"
#include "zorvic/config.hpp"

namespace {

using namespace zorvic_math_test;

template <class T>
class neighbours : public ::testing::Test {};
TYPED_TEST_SUITE(neighbours, precisions);

struct expectation {
  int err;  // 0: errno untouched
};

TYPED_TEST(neighbours, nextafter_cases) {
  using T = TypeParam;
  using A = api<T>;
  const int p = A::digits;
  const T eps = two_to<T>(1 - p);
  const T inf = lim<T>::infinity();
  const T nan = lim<T>::quiet_NaN();
  const T tiny = lim<T>::denorm_min();
  const T min = lim<T>::min();
  const T max = lim<T>::max();
  const T largest_subnormal = min - tiny;
  struct row {
    const char* what;
    T x, y, expected;
    int err;  // 0: errno untouched
  };
  const row rows[] = {
      {"1 up", T(1), T(2), T(1) + eps, 0},
      {"1 down", T(1), T(0), T(1) - eps / 2, 0},
      {"-1 toward 0", T(-1), T(0), T(-1) + eps / 2, 0},
      {"-1 away from 0", T(-1), T(-2), T(-1) - eps, 0},
      {"1.5 down", T(1.5), T(0), T(1.5) - eps, 0},
      {"+0 up", T(0), T(1), tiny, 0},
      {"-0 up", -T(0), T(1), tiny, 0},
      {"+0 down", T(0), T(-1), -tiny, 0},
      {"-0 down", -T(0), T(-1), -tiny, 0},
      {"smallest subnormal up", tiny, T(1), 2 * tiny, 0},
      {"smallest subnormal down", tiny, T(0), T(0), 0},
      {"-smallest subnormal up gives +0", -tiny, T(1), T(0), 0},
      {"smallest normal down", min, T(0), largest_subnormal, 0},
      {"-smallest normal up", -min, T(0), -largest_subnormal, 0},
      {"largest subnormal up", largest_subnormal, T(1), min, 0},
      {"-largest subnormal down", -largest_subnormal, T(-1), -min, 0},
      {"smallest normal up", min, T(1), min + tiny, 0},
      {"largest finite up", max, inf, inf, ERANGE},
      {"minus largest finite down", -max, -inf, -inf, ERANGE},
      {"largest finite down", max, T(0), max - two_to<T>(lim<T>::max_exponent - p), 0},
      {"+inf down", inf, T(0), max, 0},
      {"-inf up", -inf, T(0), -max, 0},
      {"-inf toward +inf", -inf, inf, -max, 0},
      {"+inf, +inf", inf, inf, inf, 0},
      {"-inf, -inf", -inf, -inf, -inf, 0},
      {"+0, -0 gives x", T(0), -T(0), T(0), 0},
      {"-0, +0 gives x", -T(0), T(0), -T(0), 0},
      {"1, 1", T(1), T(1), T(1), 0},
      {"NaN x", nan, T(1), nan, EDOM},
      {"NaN x and y", nan, nan, nan, EDOM},
      {"NaN y steps down", T(1), nan, T(1) - eps / 2, 0},
      {"NaN y from +inf", inf, nan, max, 0},
      {"NaN y from -inf", -inf, nan, nan, EDOM},
      {"NaN y from largest finite negative", -max, nan, -inf, ERANGE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_SAME_VALUE(r.expected, A::nextafter(r.x, r.y));
    EXPECT_EQ(errno, r.err == 0 ? untouched_errno : r.err);
    // nexttoward with the same y (exact in long double) is the same step.
    errno = untouched_errno;
    EXPECT_SAME_VALUE(r.expected, A::nexttoward(r.x, static_cast<long double>(r.y)));
    EXPECT_EQ(errno, r.err == 0 ? untouched_errno : r.err);
  }
}

// Normal values below 2^(p+1) times the smallest normal step through the scaled path: each step
// is exactly one unit, also across powers of two and down into the subnormals.
TYPED_TEST(neighbours, scaled_path_steps_by_one_unit) {
  using T = TypeParam;
  using A = api<T>;
  const int p = A::digits;
  const int min_exp = lim<T>::min_exponent - 1;  // the smallest normal is 2^min_exp
  const int probes[] = {min_exp,         min_exp + 1,     min_exp + 5,     min_exp + p,
                        min_exp + p + 1, min_exp + p + 2, min_exp + p + 10};
  for (int k : probes) {
    SCOPED_TRACE(k);
    const T x = two_to<T>(k);
    const T unit = two_to<T>(k - p + 1);  // the spacing above 2^k
    errno = untouched_errno;
    EXPECT_SAME_VALUE(x + unit, A::nextafter(x, T(1)));
    EXPECT_SAME_VALUE(k > min_exp ? x - unit / 2 : x - unit, A::nextafter(x, T(0)));
    EXPECT_SAME_VALUE(-x - unit, A::nextafter(-x, T(-1)));
    EXPECT_SAME_VALUE(-(x + unit), A::nextafter(-(x + unit) - unit, T(0)));
    const T odd = x + 3 * unit;
    EXPECT_SAME_VALUE(odd + unit, A::nextafter(odd, lim<T>::infinity()));
    EXPECT_SAME_VALUE(odd - unit, A::nextafter(odd, -lim<T>::infinity()));
    EXPECT_EQ(errno, untouched_errno);
  }
  // 2^-1000 in double: one unit is 2^-1052.
  if (p == 53) {
    EXPECT_SAME_VALUE(static_cast<T>(0x1.0000000000001p-1000), A::nextafter(T(0x1p-1000), T(1)));
    EXPECT_SAME_VALUE(static_cast<T>(0x1.fffffffffffffp-1001), A::nextafter(T(0x1p-1000), T(0)));
  }
}

// The literal neighbours of long double, per processor.
#if defined(ZORVIC_ARCH_X86_64) || defined(ZORVIC_ARCH_I386)
TEST(neighbours_extended, x86_long_double_is_the_64_bit_significand) {
  errno = untouched_errno;
  EXPECT_EQ(zorvic_nextafterl(1.0L, 2.0L), 1.0L + 0x1p-63L);
  EXPECT_EQ(zorvic_nextafterl(1.0L, 0.0L), 1.0L - 0x1p-64L);
  EXPECT_EQ(zorvic_nexttowardl(1.0L, 2.0L), 1.0L + 0x1p-63L);
  EXPECT_EQ(zorvic_nextafterl(0.0L, 1.0L), 0x1p-16445L);
  EXPECT_EQ(errno, untouched_errno);
}
#elif defined(ZORVIC_ARCH_AARCH64)
// IEEE binary128: 113 significand bits, subnormals down to 2^-16494; the carries between the
// fraction and the exponent field that the one-word layout makes.
TEST(neighbours_extended, aarch64_long_double_is_binary128) {
  struct row {
    const char* what;
    long double x, y, expected;
  };
  const row rows[] = {
      {"1 up", 1.0L, 2.0L, 1.0L + 0x1p-112L},
      {"1 down", 1.0L, 0.0L, 1.0L - 0x1p-113L},
      {"+0 up", 0.0L, 1.0L, 0x1p-16494L},
      {"largest subnormal up", 0x1p-16382L - 0x1p-16494L, 1.0L, 0x1p-16382L},
      {"smallest normal down", 0x1p-16382L, 0.0L, 0x0.ffffffffffffffffffffffffffffp-16382L},
      {"all fraction bits up carries into the exponent", 0x1.ffffffffffffffffffffffffffffp+0L, 4.0L, 2.0L},
      {"2 down borrows from the exponent", 2.0L, 0.0L, 0x1.ffffffffffffffffffffffffffffp+0L},
      {"-2^100 toward 0", -0x1p100L, 0.0L, -0x1.ffffffffffffffffffffffffffffp+99L},
      {"largest finite down", LDBL_MAX, 0.0L, 0x1.fffffffffffffffffffffffffffep+16383L},
      {"2^-16300 (scaled path) up", 0x1p-16300L, 1.0L, 0x1.0000000000000000000000000001p-16300L},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_SAME_VALUE(r.expected, zorvic_nextafterl(r.x, r.y));
    EXPECT_SAME_VALUE(r.expected, zorvic_nexttowardl(r.x, r.y));
    EXPECT_EQ(errno, untouched_errno);
  }
  // float and double step in their own units even where y differs from x only beyond them.
  EXPECT_EQ(zorvic_nexttoward(1.0, 1.0L + 0x1p-112L), 1.0 + 0x1p-52);
  EXPECT_EQ(zorvic_nexttowardf(1.0f, 1.0L - 0x1p-113L), 1.0f - 0x1p-24f);
}
#endif

TEST(neighbours_toward, nexttoward_compares_in_long_double_and_steps_in_its_own_type) {
  errno = untouched_errno;
  EXPECT_EQ(zorvic_nexttowardf(1.0f, 2.0L), 1.0f + 0x1p-23f);
  EXPECT_EQ(zorvic_nexttowardf(1.0f, 1.0L), 1.0f);
  // y lies between 1 and the next float (and double): still one step of x's type toward it.
  EXPECT_EQ(zorvic_nexttowardf(1.0f, 1.0L + 0x1p-40L), 1.0f + 0x1p-23f);
  EXPECT_EQ(zorvic_nexttowardf(1.0f, 1.0L - 0x1p-60L), 1.0f - 0x1p-24f);
  EXPECT_EQ(zorvic_nexttoward(1.0, 1.0L + 0x1p-60L), 1.0 + 0x1p-52);
  EXPECT_EQ(zorvic_nexttoward(1.0, 1.0L - 0x1p-63L), 1.0 - 0x1p-53);
  // The largest float steps to infinity only when y is beyond it.
  EXPECT_EQ(zorvic_nexttowardf(lim<float>::max(), static_cast<long double>(lim<float>::max())),
            lim<float>::max());
  EXPECT_EQ(errno, untouched_errno);
  EXPECT_EQ(zorvic_nexttowardf(lim<float>::max(), 1e300L), lim<float>::infinity());
  EXPECT_EQ(errno, ERANGE);
}

}  // namespace
