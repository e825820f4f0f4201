// expm1, log1p, cbrt, hypot, acosh, asinh and atanh through the exported functions: each branch,
// each error site, and the float library's narrowing.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "special_support.hpp"

namespace {

using namespace special_test;

template <class T>
class elementary_double_format : public ::testing::Test {};
TYPED_TEST_SUITE(elementary_double_format, double_formats);

// The largest x whose e^x is finite, ln of the largest double rounded down.
const double log_max = 0x1.62e42fefa39efp+9;

const unary_case expm1_log1p_cases[] = {
    {fn::expm1, 0.0, 0.0, exact, untouched},
    {fn::expm1, -0.0, -0.0, exact, untouched},
    {fn::expm1, 1e-17, 1e-17, exact, untouched},
    {fn::expm1, 1e-10, 1.00000000005e-10, 1, untouched},
    {fn::expm1, -0.3, -0.25918177931828212, 1, untouched},
    {fn::expm1, 0.5, 0.64872127070012819, 1, untouched},                 // rational form
    {fn::expm1, 0.5000000000000001, 0.64872127070012831, 1, untouched},  // exp(x) - 1
    {fn::expm1, -20, -0.99999999793884642, 1, untouched},
    {fn::expm1, 708.9, 7.4363225878806966e+307, 2, untouched},
    {fn::expm1, -709, -1, exact, untouched},
    {fn::expm1, -inf, -1, exact, untouched},
    {fn::expm1, inf, inf, exact, ERANGE},
    {fn::expm1, 1000, inf, exact, ERANGE},
    {fn::expm1, -1e-310, -1e-310, exact, ERANGE},  // subnormal result
    {fn::expm1, qnan, qnan, exact, untouched},
    {fn::log1p, 1e-20, 1e-20, exact, untouched},
    {fn::log1p, -0.0, -0.0, exact, untouched},
    {fn::log1p, 1e-5, 9.9999500003333319e-06, 1, untouched},
    {fn::log1p, 0.5, 0.40546510810816438, 1, untouched},
    {fn::log1p, -0.5, -0.69314718055994529, 1, untouched},
    {fn::log1p, -0.9, -2.3025850929940459, 1, untouched},
    {fn::log1p, 1e300, 690.77552789821368, 1, untouched},
    {fn::log1p, -1, -inf, exact, ERANGE},
    {fn::log1p, -2, qnan, exact, EDOM},
    {fn::log1p, -inf, qnan, exact, EDOM},
    {fn::log1p, qnan, qnan, exact, untouched},
};

TYPED_TEST(elementary_double_format, expm1_log1p_table) {
  for (const unary_case& c : expm1_log1p_cases) check_double_format<TypeParam>(c);
}

// e^x - 1 is finite up to ln(largest double) = 709.78..., so 709 and the last finite argument
// give finite values without errno; only past it the overflow is real.
TYPED_TEST(elementary_double_format, expm1_between_709_and_log_max_is_finite) {
  const unary_case cases[] = {
      {fn::expm1, 709, 8.2184074615549724e+307, 2, untouched},
      {fn::expm1, 709.5, 1.3549863193146328e+308, 2, untouched},
      {fn::expm1, log_max, 1.7976931348622732e+308, 2, untouched},
      {fn::expm1, std::nextafter(log_max, inf), inf, exact, ERANGE},
  };
  for (const unary_case& c : cases) check_double_format<TypeParam>(c);
}

// log(u) * (x/(u - 1)) would be inf/inf = NaN; ln(1 + inf) is inf.
TYPED_TEST(elementary_double_format, log1p_of_infinity_is_infinity) {
  check_double_format<TypeParam>({fn::log1p, inf, inf, exact, untouched});
}

const unary_case cbrt_cases[] = {
    {fn::cbrt, 8, 2, exact, untouched},
    {fn::cbrt, -8, -2, exact, untouched},
    {fn::cbrt, 1000, 10, exact, untouched},
    {fn::cbrt, 27, 3, 1, untouched},
    {fn::cbrt, 2, 1.2599210498948732, 1, untouched},
    {fn::cbrt, 1e300, 1e100, 1, untouched},
    {fn::cbrt, 0x1p1021, 2.8219015470611811e+102, 1, untouched},  // the overflow-safe loop
    {fn::cbrt, dmax, 5.6438030941223623e+102, 1, untouched},
    {fn::cbrt, 0.0, 0.0, exact, untouched},
    {fn::cbrt, -0.0, -0.0, exact, untouched},
    {fn::cbrt, inf, inf, exact, untouched},
    {fn::cbrt, -inf, -inf, exact, untouched},
    {fn::cbrt, qnan, qnan, exact, EDOM},
};

TYPED_TEST(elementary_double_format, cbrt_table) {
  for (const unary_case& c : cbrt_cases) check_double_format<TypeParam>(c);
}

// Subnormal arguments are scaled into the normal range first, so the cubes of the iteration do
// not lose precision: subnormals come out as accurate as normal arguments (the iteration's last
// step leaves up to about 3 ulps anywhere; unscaled, subnormal cubes were off by thousands).
TYPED_TEST(elementary_double_format, cbrt_of_subnormals_is_accurate) {
  const unary_case cases[] = {
      {fn::cbrt, 0x1p-1074, 0x1p-358, exact, untouched},
      {fn::cbrt, -0x1p-1074, -0x1p-358, exact, untouched},
      {fn::cbrt, 0x1p-1050, 0x1p-350, exact, untouched},
      {fn::cbrt, 0x1p-1073, 2.1458772928133102e-108, 1, untouched},
      {fn::cbrt, 1e-320, 2.1544266950262728e-107, 1, untouched},
      {fn::cbrt, 3e-310, 6.6943295008216882e-104, 1, untouched},
  };
  for (const unary_case& c : cases) check_double_format<TypeParam>(c);
  // r^3 against x in long double (a 64- or 113-bit significand): one ulp of r is a relative error of at
  // most 2^-52, so 3.5 ulps are at most 10.5 * 2^-52 in the cube.
  std::mt19937_64 gen(20261220);
  for (int i = 0; i < 2000; ++i) {
    double x;
    const std::uint64_t bits = gen() & ((std::uint64_t(1) << 52) - 1);
    std::memcpy(&x, &bits, sizeof x);
    if (x == 0) continue;
    const double r = static_cast<double>(run<TypeParam>(fn::cbrt, TypeParam(x)).value);
    const long double cube = static_cast<long double>(r) * r * r;
    const long double rel = std::fabs(cube / x - 1);
    ASSERT_LE(rel, 10.5L * 0x1p-52L) << std::hexfloat << x << " -> " << r;
  }
}

TYPED_TEST(elementary_double_format, hypot_table) {
  struct binary_case {
    double x, y, expected;
    int error;
  };
  const binary_case cases[] = {
      {3, 4, 5, untouched},
      {-3, 4, 5, untouched},
      {3, -4, 5, untouched},
      {0, 0, 0, untouched},
      {-0.0, -0.0, 0, untouched},
      {1, 1e-17, 1, untouched},
      {1e-17, 1, 1, untouched},
      {1e300, 1e300, 1.4142135623730951e300, untouched},
      {1e-300, 1e-300, 1.4142135623730951e-300, untouched},
      {inf, 1, inf, ERANGE},
      {1, -inf, inf, ERANGE},
      {qnan, inf, inf, ERANGE},
      {inf, qnan, inf, ERANGE},
      {qnan, 1, qnan, untouched},
      {1, qnan, qnan, untouched},
  };
  for (const binary_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hypot(" << c.x << ", " << c.y << ")");
    const outcome<TypeParam> got = run_hypot<TypeParam>(TypeParam(c.x), TypeParam(c.y));
    const double v = static_cast<double>(got.value);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_LE(ulps(v, c.expected), 1) << v;
    }
    EXPECT_EQ(errno_name(got.error), errno_name(c.error));
  }
}

// Two finite arguments whose hypotenuse is beyond the range overflow like every other result:
// +inf with ERANGE.
TYPED_TEST(elementary_double_format, hypot_overflow_sets_erange) {
  for (double a : {1.5e308, dmax}) {
    SCOPED_TRACE(a);
    const outcome<TypeParam> got = run_hypot<TypeParam>(TypeParam(a), TypeParam(a));
    EXPECT_EQ(got.value, TypeParam(inf));
    EXPECT_EQ(errno_name(got.error), "ERANGE");
  }
  // Just inside the range: finite, no errno.
  const outcome<TypeParam> got = run_hypot<TypeParam>(TypeParam(1.2e308), TypeParam(1.2e308));
  EXPECT_EQ(static_cast<double>(got.value), 1.697056274847714e308);
  EXPECT_EQ(errno_name(got.error), "untouched");
}

const unary_case inverse_hyperbolic_cases[] = {
    {fn::acosh, 1, 0, exact, untouched},
    {fn::acosh, 1.0000000001, 1.4142136208675862e-05, 1, untouched},  // series at 1
    {fn::acosh, 1.25, 0.69314718055994529, 1, untouched},             // log1p form
    {fn::acosh, 2, 1.3169578969248168, 1, untouched},                 // log form
    {fn::acosh, 1e9, 21.416413017506358, 1, untouched},               // log(x) + ln 2
    {fn::acosh, 1e300, 691.46867507877369, 1, untouched},
    {fn::acosh, inf, inf, exact, ERANGE},
    {fn::acosh, 0.5, qnan, exact, EDOM},
    {fn::acosh, -inf, qnan, exact, EDOM},
    {fn::acosh, qnan, qnan, exact, EDOM},
    {fn::asinh, 0.0, 0.0, exact, untouched},
    {fn::asinh, -0.0, -0.0, exact, untouched},
    {fn::asinh, 1e-9, 1e-9, exact, untouched},  // below root epsilon
    {fn::asinh, 1e-5, 9.9999999998333335e-06, 1, untouched},
    {fn::asinh, 1e-3, 0.00099999983333340825, 1, untouched},
    {fn::asinh, 0.25, 0.24746646154726346, 1, untouched},  // log1p form
    {fn::asinh, -0.25, -0.24746646154726346, 1, untouched},
    {fn::asinh, 0.6, 0.56882489873224751, 1, untouched},  // log form
    {fn::asinh, 2, 1.4436354751788103, 1, untouched},
    {fn::asinh, -2, -1.4436354751788103, 1, untouched},
    {fn::asinh, 1e10, 23.718998110500401, 1, untouched},  // log(x) + ln 2 + 1/(4x^2)
    {fn::asinh, inf, inf, exact, ERANGE},
    {fn::asinh, -inf, -inf, exact, ERANGE},
    {fn::asinh, 1e-310, 1e-310, exact, ERANGE},  // subnormal result
    {fn::asinh, qnan, qnan, exact, EDOM},
    {fn::atanh, 0.0, 0.0, exact, untouched},
    {fn::atanh, -0.0, -0.0, exact, untouched},
    {fn::atanh, 1e-5, 1.0000000000333334e-05, 1, untouched},
    {fn::atanh, 1e-4, 0.00010000000033333334, 1, untouched},
    {fn::atanh, 0.25, 0.25541281188299536, 1, untouched},  // log1p form
    {fn::atanh, 0.5, 0.54930614433405489, 1, untouched},   // log form
    {fn::atanh, 0.75, 0.97295507452765662, 1, untouched},
    {fn::atanh, -0.9999999, -8.4056213910223097, 2, untouched},
    {fn::atanh, 1 - 0x1p-52, 18.36840028483855, 1, untouched},
    {fn::atanh, 1, inf, exact, ERANGE},
    {fn::atanh, -1, -inf, exact, ERANGE},
    {fn::atanh, 1.5, qnan, exact, EDOM},
    {fn::atanh, -1.5, qnan, exact, EDOM},
    {fn::atanh, inf, qnan, exact, EDOM},
    {fn::atanh, qnan, qnan, exact, EDOM},
};

TYPED_TEST(elementary_double_format, inverse_hyperbolic_table) {
  for (const unary_case& c : inverse_hyperbolic_cases) check_double_format<TypeParam>(c);
}

// Only +-1 are poles: the doubles within one epsilon of them have finite values (about 18.7
// for the largest double below 1), without errno.
TYPED_TEST(elementary_double_format, atanh_next_to_one_is_finite) {
  const unary_case cases[] = {
      {fn::atanh, 1 - 0x1p-53, 18.714973875118524, 1, untouched},
      {fn::atanh, -(1 - 0x1p-53), -18.714973875118524, 1, untouched},
      {fn::atanh, 1 - 0x1p-52 - 0x1p-53, 18.165667730784467, 2, untouched},
  };
  for (const unary_case& c : cases) check_double_format<TypeParam>(c);
}

const unary_case float_cases[] = {
    {fn::expm1, 100, inf, exact, ERANGE},  // 2.7e43 beyond float
    {fn::expm1, 88, 1.6516362549940018e+38, exact, untouched},
    {fn::expm1, -100, -1, exact, untouched},
    {fn::expm1, 1e-40, 1e-40, exact, ERANGE},  // subnormal float
    {fn::log1p, -1, -inf, exact, ERANGE},
    {fn::log1p, inf, inf, exact, untouched},
    {fn::log1p, 1e-40, 1e-40, exact, untouched},  // plain conversion, no checks
    {fn::cbrt, 8, 2, exact, untouched},
    {fn::cbrt, -0x1p-132, -0x1p-44, exact, untouched},  // subnormal float
    {fn::acosh, 1, 0, exact, untouched},
    {fn::acosh, 0.5, qnan, exact, EDOM},
    {fn::asinh, 1e-40, 1e-40, exact, ERANGE},
    {fn::atanh, 1, inf, exact, ERANGE},
    {fn::atanh, 0x1.fffffep-1, 8.6643397420981554, 1, untouched},  // largest float below 1
    {fn::atanh, 2, qnan, exact, EDOM},
};

TEST(elementary_float, narrowing_table) {
  for (const unary_case& c : float_cases) check_float(c);
}

TEST(elementary_float, acoshf_of_large_argument) {
  const float x = 1e30f;
  const float expected = static_cast<float>(std::log(static_cast<double>(x)) + 0.6931471805599452862);
  errno = untouched;
  EXPECT_EQ(zorvic_acoshf(x), expected);
  EXPECT_EQ(errno, untouched);
}

// hypotf computes in float, with the float epsilon 2^-23.
TEST(elementary_float, hypotf_in_float) {
  const auto r = run_hypot<float>(3.0f, 4.0f);
  EXPECT_EQ(r.value, 5.0f);
  EXPECT_EQ(r.error, untouched);
  EXPECT_EQ(run_hypot<float>(1.0f, 1e-7f).value, 1.0f);  // 2^-23 >= 1e-7: x itself
  const auto big = run_hypot<float>(3e38f, 3e38f);
  EXPECT_EQ(big.value, std::numeric_limits<float>::infinity());
  EXPECT_EQ(big.error, ERANGE);
  const auto inf_nan =
      run_hypot<float>(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(inf_nan.value, std::numeric_limits<float>::infinity());
  EXPECT_EQ(inf_nan.error, ERANGE);
}

// The long double library returns exactly the double library's results and errno.
TEST(elementary_long_double, same_as_double_library) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> exponent(-30, 30);
  const fn all[] = {fn::tgamma, fn::lgamma, fn::erf,   fn::erfc,  fn::expm1,
                    fn::log1p,  fn::cbrt,   fn::acosh, fn::asinh, fn::atanh};
  for (int i = 0; i < 3000; ++i) {
    const double x = ((gen() & 1) ? -1 : 1) * std::exp2(exponent(gen));
    for (fn f : all) {
      const outcome<double> d = run<double>(f, x);
      const outcome<long double> l = run<long double>(f, x);
      ASSERT_TRUE(same<long double>(l.value, static_cast<long double>(d.value)))
          << name(f) << "(" << x << ")";
      ASSERT_EQ(l.error, d.error) << name(f) << "(" << x << ")";
    }
    const double y = std::exp2(exponent(gen));
    ASSERT_EQ(static_cast<long double>(run_hypot<double>(x, y).value), run_hypot<long double>(x, y).value);
  }
}

}  // namespace
