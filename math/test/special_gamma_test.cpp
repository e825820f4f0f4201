// tgamma and lgamma through the exported functions of the double and long double libraries:
// table values, the limits between the factorial table, Lanczos, reflection and recurrence, the
// branches of lgamma, and errno at every error site.
#include <cerrno>
#include <cmath>
#include <initializer_list>

#include "special_support.hpp"

namespace {

using namespace special_test;

template <class T>
class gamma_double_format : public ::testing::Test {};
TYPED_TEST_SUITE(gamma_double_format, double_formats);

const unary_case tgamma_cases[] = {
    // The factorial table: exact.
    {fn::tgamma, 1, 1, exact, untouched},
    {fn::tgamma, 2, 1, exact, untouched},
    {fn::tgamma, 5, 24, exact, untouched},
    {fn::tgamma, 23, 1124000727777607680000.0, exact, untouched},  // 22!
    {fn::tgamma, 169, 2.5260757449731984e+302, exact, untouched},  // 168!, last table entry used
    // 170 and 171 already take Lanczos: 169! and 170! within rounding.
    {fn::tgamma, 170, 4.2690680090047051e+304, 8, untouched},
    {fn::tgamma, 171, 7.257415615307999e+306, 8, untouched},
    {fn::tgamma, 171.5, 9.483367566824799e+307, 64, untouched},
    {fn::tgamma, 172, inf, exact, ERANGE},
    {fn::tgamma, 0.5, 1.7724538509055161, 2, untouched},
    {fn::tgamma, 1e-10, 9999999999.4227848, 1, untouched},
    {fn::tgamma, 0x1p-20, 1048575.4227852783, 2, untouched},
    // Recurrence below zero; reflection from -20 down.
    {fn::tgamma, -0.5, -3.5449077018110322, 2, untouched},
    {fn::tgamma, -19.5, 5.8110459775022363e-18, 32, untouched},
    {fn::tgamma, -20.5, -2.8346565743913351e-19, 16, untouched},
    // The reflected value vanishes: +0 with ERANGE.
    {fn::tgamma, -171.5, 0, exact, ERANGE},
    {fn::tgamma, -180.5, 0, exact, ERANGE},
    // Poles: NaN with EDOM.
    {fn::tgamma, 0.0, qnan, exact, EDOM},
    {fn::tgamma, -0.0, qnan, exact, EDOM},
    {fn::tgamma, -1, qnan, exact, EDOM},
    {fn::tgamma, -20, qnan, exact, EDOM},
    {fn::tgamma, -1e300, qnan, exact, EDOM},
    {fn::tgamma, -inf, qnan, exact, EDOM},
    // Overflow: ERANGE, +inf.
    {fn::tgamma, inf, inf, exact, ERANGE},
    {fn::tgamma, 1e-310, inf, exact, ERANGE},
    {fn::tgamma, 1000, inf, exact, ERANGE},
    {fn::tgamma, qnan, qnan, exact, untouched},
};

TYPED_TEST(gamma_double_format, tgamma_table) {
  for (const unary_case& c : tgamma_cases) check_double_format<TypeParam>(c);
}

const unary_case lgamma_cases[] = {
    {fn::lgamma, 1, 0, exact, untouched},
    {fn::lgamma, 2, 0, exact, untouched},
    {fn::lgamma, 3, 0.69314718055994529, 1, untouched},
    {fn::lgamma, 0.5, 0.57236494292470008, 2, untouched},
    {fn::lgamma, -0.5, 1.2655121234846454, 2, untouched},
    {fn::lgamma, -1e-20, 46.051701859880914, 1, untouched},
    {fn::lgamma, 1e-310, 713.80137882815416, 1, untouched},
    {fn::lgamma, 1e300, 6.8977552789821374e+302, 4, untouched},
    {fn::lgamma, 0.0, qnan, exact, EDOM},
    {fn::lgamma, -0.0, qnan, exact, EDOM},
    {fn::lgamma, -2, qnan, exact, EDOM},
    {fn::lgamma, -inf, qnan, exact, EDOM},
    {fn::lgamma, inf, inf, exact, ERANGE},
    {fn::lgamma, qnan, qnan, exact, untouched},
};

TYPED_TEST(gamma_double_format, lgamma_table) {
  for (const unary_case& c : lgamma_cases) check_double_format<TypeParam>(c);
}

// Each branch limit of lgamma (near-12 rational forms, log of Gamma, the asymptotic Lanczos form)
// is checked on both sides against the correctly rounded value.
const unary_case lgamma_limits[] = {
    {fn::lgamma, 14.999, 25.188546870546929, 4, untouched},
    {fn::lgamma, 0x1.dfffffffffffp+3, 25.191221182738605, 4, untouched},  // just below 15
    {fn::lgamma, 15, 25.19122118273868, 4, untouched},
    {fn::lgamma, 99.999, 359.12960521274772, 4, untouched},
    {fn::lgamma, 0x1.8ffffffffffffp+6, 359.13420536957534, 4, untouched},  // just below 100
    {fn::lgamma, 100, 359.1342053695754, 4, untouched},
};

TYPED_TEST(gamma_double_format, lgamma_agrees_across_branch_limits) {
  for (const unary_case& c : lgamma_limits) check_double_format<TypeParam>(c);
}

// A result that is subnormal after the reflection keeps its value and sets ERANGE.
TYPED_TEST(gamma_double_format, tgamma_subnormal_reflection_sets_erange) {
  // Between -171.03 and -171.04 Gamma falls from the smallest normal into the subnormals.
  const auto lo = run<TypeParam>(fn::tgamma, TypeParam(-171.035));
  EXPECT_NE(lo.value, 0);
  EXPECT_LT(std::fabs(static_cast<double>(lo.value)), std::numeric_limits<double>::min());
  EXPECT_EQ(lo.error, ERANGE);
}

// A subnormal result from the small-argument branch of lgamma does not exist, but tgamma near
// its overflow limit gives large finite values without errno on both sides of 171.
TYPED_TEST(gamma_double_format, tgamma_near_overflow_is_finite) {
  for (double x : {170.5, 171.0, 171.6}) {
    SCOPED_TRACE(x);
    const auto r = run<TypeParam>(fn::tgamma, TypeParam(x));
    EXPECT_TRUE(std::isfinite(static_cast<double>(r.value)));
    EXPECT_EQ(r.error, untouched);
  }
  const auto r = run<TypeParam>(fn::tgamma, TypeParam(171.7));
  EXPECT_EQ(r.value, TypeParam(inf));
  EXPECT_EQ(r.error, ERANGE);
}

// The long double library takes its argument to the nearest double first.
TEST(gamma_long_double, argument_beyond_double_range) {
  errno = untouched;
  EXPECT_EQ(zorvic_tgammal(1e400L), std::numeric_limits<long double>::infinity());
  EXPECT_EQ(errno, ERANGE);
  errno = untouched;
  EXPECT_EQ(zorvic_lgammal(1e400L), std::numeric_limits<long double>::infinity());
  EXPECT_EQ(errno, ERANGE);
}

const unary_case tgammaf_cases[] = {
    {fn::tgamma, 1, 1, exact, untouched},
    {fn::tgamma, 5, 24, exact, untouched},
    {fn::tgamma, 0.5, 1.7724538509055161, exact, untouched},
    {fn::tgamma, 35, 2.9523279903960416e+38, 1, untouched},  // 34! just below the float limit
    {fn::tgamma, 36, inf, exact, ERANGE},                    // 35! beyond float
    {fn::tgamma, -40.5, 0, exact, ERANGE},                   // 6e-49 vanishes in float
    {fn::tgamma, -0.0, qnan, exact, EDOM},
    {fn::tgamma, -3, qnan, exact, EDOM},
    {fn::tgamma, qnan, qnan, exact, untouched},
    {fn::lgamma, 1, 0, exact, untouched},
    {fn::lgamma, 0.5, 0.57236494292470008, exact, untouched},
    {fn::lgamma, 1e37, inf, exact, ERANGE},  // 8.4e38 beyond float
    {fn::lgamma, -2, qnan, exact, EDOM},
    {fn::lgamma, inf, inf, exact, ERANGE},
};

TEST(gamma_float, narrowing_table) {
  for (const unary_case& c : tgammaf_cases) check_float(c);
}

// Gamma(-38.5) is about -1.4e-45, below the smallest normal float: ERANGE with the value.
TEST(gamma_float, subnormal_result_keeps_value) {
  errno = untouched;
  const float r = zorvic_tgammaf(-38.5f);
  EXPECT_LT(r, 0.0f);
  EXPECT_EQ(std::fpclassify(r), FP_SUBNORMAL);
  EXPECT_EQ(errno, ERANGE);
}

}  // namespace
