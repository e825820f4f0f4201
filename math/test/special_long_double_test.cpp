// The long double library's special functions at arguments that the conversion to double would
// move onto a pole or a domain boundary: x within 2^-54 of +-1 (atanh, acosh), of -1 (log1p), and
// nonzero x below the double range (tgamma, lgamma). Elsewhere they return the double results.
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
  long double expected;  // NaN: a NaN is expected
  long double tolerance;  // relative
  int errno_value;        // 0: errno untouched
};

void check(const case_row& c) {
  SCOPED_TRACE(::testing::Message() << c.name << "(" << static_cast<double>(c.x) << " ~ x = "
                                    << c.x << ")");
  errno = 0;
  const long double r = c.f(c.x);
  const int e = errno;
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(r)) << r;
  } else if (std::isinf(c.expected)) {
    EXPECT_EQ(r, c.expected);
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
  };
  for (const case_row& c : rows) check(c);
}

}  // namespace
