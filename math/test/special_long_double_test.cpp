// The long double library's special functions at arguments that the conversion to double would
// move onto a pole or a domain boundary: x within 2^-54 of +-1 (atanh, acosh), of -1 (log1p),
// nonzero x below the double range and non-integral x next to a negative integer (tgamma,
// lgamma). Elsewhere they return the double results.
#include <cerrno>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "zorvic/math/c99.h"

namespace {

using fn = long double (*)(long double);

struct case_row {
  const char* name;
  fn f;
  long double x;
  long double expected;   // NaN: a NaN is expected
  long double tolerance;  // relative
  int errno_value;        // 0: errno untouched
};

void check(const case_row& c) {
  SCOPED_TRACE(::testing::Message() << c.name << "(" << static_cast<double>(c.x) << " ~ x = " << c.x << ")");
  errno = 0;
  const long double r = c.f(c.x);
  const int e = errno;
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(r)) << r;
  } else if (std::isinf(c.expected) || c.expected == 0) {
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(std::signbit(r), std::signbit(c.expected));
  } else {
    EXPECT_NEAR(static_cast<double>(r), static_cast<double>(c.expected),
                static_cast<double>(std::fabs(c.expected) * c.tolerance));
    // The result is a double value converted to long double.
    EXPECT_EQ(r, static_cast<long double>(static_cast<double>(r)));
  }
  EXPECT_EQ(e, c.errno_value);
}

constexpr long double inf = std::numeric_limits<long double>::infinity();
constexpr long double qnan = std::numeric_limits<long double>::quiet_NaN();
constexpr double ulp2 = 4.5e-16;  // two units of a double result

TEST(special_long_double, boundaries_the_double_conversion_would_move) {
  const long double e64 = 0x1p-64L;
  const case_row rows[] = {
      // atanh(1 - d) = ln((2 - d)/d)/2: finite inside, EDOM outside, the poles only at +-1.
      {"atanhl", zorvic_atanhl, 1 - e64, 22.5272833681982226L, ulp2, 0},
      {"atanhl", zorvic_atanhl, -1 + e64, -22.5272833681982226L, ulp2, 0},
      {"atanhl", zorvic_atanhl, 1 - 0x1p-54L, 19.0615474653984960L, ulp2, 0},
      {"atanhl", zorvic_atanhl, 1 + 0x1p-63L, qnan, 0, EDOM},
      {"atanhl", zorvic_atanhl, -1 - 0x1p-63L, qnan, 0, EDOM},
      {"atanhl", zorvic_atanhl, 1, inf, 0, ERANGE},
      {"atanhl", zorvic_atanhl, -1, -inf, 0, ERANGE},
      {"atanhl", zorvic_atanhl, 1 - 0x1p-53L, 18.7149738751185240L, ulp2, 0},
      // acosh(1 + d) ~ sqrt(2 d); below 1 EDOM.
      {"acoshl", zorvic_acoshl, 1 + 0x1p-63L, 4.6566128730773926e-10L, ulp2, 0},
      {"acoshl", zorvic_acoshl, 1 - e64, qnan, 0, EDOM},
      {"acoshl", zorvic_acoshl, 1, 0, 0, 0},
      // log1p(-1 + d) = ln d; below -1 EDOM; -1 itself the pole.
      {"log1pl", zorvic_log1pl, -1 + e64, -44.3614195558364998L, ulp2, 0},
      {"log1pl", zorvic_log1pl, -1 - 0x1p-63L, qnan, 0, EDOM},
      {"log1pl", zorvic_log1pl, -1, -inf, 0, ERANGE},
      {"log1pl", zorvic_log1pl, -1 + 0x1p-52L, -36.0436533891171560L, ulp2, 0},
      // Nonzero arguments below the double range are no poles.
      {"tgammal", zorvic_tgammal, 1e-4000L, inf, 0, ERANGE},
      {"tgammal", zorvic_tgammal, -1e-4000L, -inf, 0, ERANGE},
      {"tgammal", zorvic_tgammal, 0.0L, qnan, 0, EDOM},
      {"lgammal", zorvic_lgammal, 1e-4000L, 9210.34037197618273L, ulp2, 0},
      {"lgammal", zorvic_lgammal, -1e-4000L, 9210.34037197618273L, ulp2, 0},
      {"lgammal", zorvic_lgammal, -0.0L, qnan, 0, EDOM},
      // Non-integral arguments next to a negative integer are no poles either: the recurrence
      // above -20, the reflection below; a vanishing Gamma is +0 with ERANGE.
      {"tgammal", zorvic_tgammal, -1 - 0x1p-60L, 1152921504606846975.6L, ulp2, 0},
      {"tgammal", zorvic_tgammal, -1 + 0x1p-60L, -1152921504606846976.4L, ulp2, 0},
      {"tgammal", zorvic_tgammal, -3 - 0x1p-62L, 768614336404564650.46L, ulp2, 0},
      {"tgammal", zorvic_tgammal, -19 + 0x1p-58L, -2.3694367893405502195L, ulp2, 0},
      {"tgammal", zorvic_tgammal, -20 - 0x1p-58L, -0.11847183946702750851L, ulp2, 0},
      {"tgammal", zorvic_tgammal, -100 - 0x1p-56L, -7.7210453349208085303e-142L, 4 * ulp2, 0},
      {"tgammal", zorvic_tgammal, -170 + 0x1p-55L, 4.9644114280803717681e-291L, 4 * ulp2, 0},
      {"tgammal", zorvic_tgammal, -200 - 0x1p-55L, 0, 0, ERANGE},
      {"tgammal", zorvic_tgammal, -2.0L, qnan, 0, EDOM},
      {"lgammal", zorvic_lgammal, -1 - 0x1p-60L, 41.588830833596718565L, ulp2, 0},
      {"lgammal", zorvic_lgammal, -3 - 0x1p-62L, 41.183365725488554183L, ulp2, 0},
      {"lgammal", zorvic_lgammal, -20 - 0x1p-58L, -2.1330799882766570939L, 2 * ulp2, 0},
      {"lgammal", zorvic_lgammal, -100 - 0x1p-56L, -324.92313344420655288L, ulp2, 0},
      {"lgammal", zorvic_lgammal, -200 - 0x1p-55L, -825.10889226160848162L, ulp2, 0},
      {"lgammal", zorvic_lgammal, -2.0L, qnan, 0, EDOM},
  };
  for (const case_row& c : rows) check(c);
}

}  // namespace
