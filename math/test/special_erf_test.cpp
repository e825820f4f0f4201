// erf and erfc through the exported functions: every interval, both limits, the reflections for
// negative arguments, NaN, and the float library's narrowing of tiny erfc values.
#include <cerrno>
#include <cmath>
#include <initializer_list>

#include "special_support.hpp"

namespace {

using namespace special_test;

template <class T>
class erf_double_format : public ::testing::Test {};
TYPED_TEST_SUITE(erf_double_format, double_formats);

const double erf_limit = static_cast<double>(5.8f);  // 5.80000019073486328125

const unary_case erf_cases[] = {
    // Zeros: erf(+-0) = +0, erfc(+-0) = 1.
    {fn::erf, 0.0, 0.0, exact, untouched},
    {fn::erf, -0.0, 0.0, exact, untouched},
    {fn::erfc, 0.0, 1.0, exact, untouched},
    {fn::erfc, -0.0, 1.0, exact, untouched},
    // One argument in each interval.
    {fn::erf, 1e-11, 1.1283791670955126e-11, 1, untouched},
    {fn::erf, 0.25, 0.27632639016823696, 1, untouched},
    {fn::erf, 1.25, 0.92290012825645829, 1, untouched},
    {fn::erf, 2.25, 0.99853728341331882, 1, untouched},
    {fn::erf, 4.25, 0.99999999814942586, 1, untouched},
    {fn::erf, 5.25, 0.99999999999988687, 1, untouched},
    {fn::erf, -1.25, -0.92290012825645829, 1, untouched},
    // Below the float limit 5.8f erf is 1 - erfc; from it on exactly 1.
    {fn::erf, 5.8, 0x1.ffffffffffffep-1, exact, untouched},
    {fn::erf, erf_limit, 1, exact, untouched},
    {fn::erf, 6, 1, exact, untouched},
    {fn::erf, inf, 1, exact, untouched},
    {fn::erf, -inf, -1, exact, untouched},
    // erfc: the first erfc interval at 0.5, and the two reflections below zero.
    {fn::erfc, 0.5, 0.47950012218695348, 1, untouched},
    {fn::erfc, 1e-11, 0.99999999998871625, 1, untouched},
    {fn::erfc, -0.5, 1.5204998778130465, 1, untouched},  // 1 + erf(0.5)
    {fn::erfc, -0.6, 1.6038560908479258, 1, untouched},  // 2 - erfc(0.6)
    {fn::erfc, 3, 2.2090496998585441e-05, 2, untouched},
    {fn::erfc, 10, 2.0884875837625449e-45, 2, untouched},
    {fn::erfc, 26, 5.6631924088561432e-296, 4, untouched},
    {fn::erfc, -inf, 2, exact, untouched},
    {fn::erfc, inf, 0, exact, untouched},
    // Subnormal erfc results keep their value and set ERANGE; from 28 on +0 without errno.
    {fn::erfc, 27, 5.2370464393526292e-319, 1, ERANGE},
    // Between the last subnormal and 28 the value vanishes: +0 without errno, and the
    // reflection 2 - erfc(z) is 2 without errno.
    {fn::erfc, 27.3, 0, exact, untouched},
    {fn::erfc, 27.5, 0, exact, untouched},
    {fn::erfc, 27.99, 0, exact, untouched},
    {fn::erfc, -27.5, 2, exact, untouched},
    {fn::erfc, 28, 0, exact, untouched},
    // erf of a subnormal argument is subnormal: ERANGE with the value.
    {fn::erf, 1e-310, 1.1283791670955219e-310, 2, ERANGE},
    // NaN gives NaN without errno (not 1 and 0).
    {fn::erf, qnan, qnan, exact, untouched},
    {fn::erfc, qnan, qnan, exact, untouched},
    {fn::erf, -qnan, qnan, exact, untouched},
    {fn::erfc, -qnan, qnan, exact, untouched},
};

TYPED_TEST(erf_double_format, table) {
  for (const unary_case& c : erf_cases) check_double_format<TypeParam>(c);
}

// Both sides of every interval boundary against the correctly rounded erfc. exp(-z*z) takes the
// rounding of z*z, so the error grows with z^2 (a few units at 4.5, dozens at 10).
TYPED_TEST(erf_double_format, erfc_on_both_sides_of_each_boundary) {
  const unary_case cases[] = {
      {fn::erfc, 0.49999999999999994, 0.47950012218695354, 2, untouched},
      {fn::erfc, 0.5, 0.47950012218695348, 2, untouched},
      {fn::erfc, 1.4999999999999998, 0.033894853524689302, 3, untouched},
      {fn::erfc, 1.5, 0.033894853524689274, 3, untouched},
      {fn::erfc, 2.4999999999999996, 0.00040695201744495989, 3, untouched},
      {fn::erfc, 2.5, 0.00040695201744495892, 3, untouched},
      {fn::erfc, 4.4999999999999991, 1.9661604415429036e-10, 10, untouched},
      {fn::erfc, 4.5, 1.9661604415428876e-10, 10, untouched},
      {fn::erfc, 9.9999999999999982, 2.0884875837626192e-45, 64, untouched},
      {fn::erfc, 10, 2.0884875837625449e-45, 64, untouched},
  };
  for (const unary_case& c : cases) check_double_format<TypeParam>(c);
}

// From the last subnormal erfc on up to 28 the values fall monotonically to +0: ERANGE exactly
// for the nonzero (subnormal) values, errno untouched once the value is 0, and the reflection
// erfc(-z) = 2 - erfc(z) never sets errno there.
TYPED_TEST(erf_double_format, erfc_vanishes_without_errno_before_its_limit) {
  using T = TypeParam;
  T previous = 1;
  bool seen_zero = false;
  for (double z = 27.0; z < 28.0; z += 1.0 / 4096) {
    SCOPED_TRACE(::testing::Message() << "z = " << z);
    const outcome<T> o = run<T>(fn::erfc, static_cast<T>(z));
    const T r = o.value;
    const int e = o.error;
    EXPECT_GE(r, T(0));
    EXPECT_LE(r, previous);
    previous = r;
    if (r != 0) {
      EXPECT_FALSE(seen_zero);
      EXPECT_EQ(e, ERANGE);
    } else {
      seen_zero = true;
      EXPECT_EQ(e, untouched);
      EXPECT_FALSE(std::signbit(r));
    }
    const outcome<T> reflected = run<T>(fn::erfc, static_cast<T>(-z));
    EXPECT_EQ(reflected.value, T(2));
    EXPECT_EQ(reflected.error, untouched);
  }
  EXPECT_TRUE(seen_zero);
}

const unary_case erff_cases[] = {
    {fn::erf, 0.5, 0.52049987781304652, exact, untouched},  // the double erf(0.5) rounded
    {fn::erf, 0.0, 0, exact, untouched},
    {fn::erf, 4.25, 1, exact, untouched},
    {fn::erf, qnan, qnan, exact, untouched},
    {fn::erfc, 0.5, 0.47950012218695348, exact, untouched},
    {fn::erfc, 9.0, 4.1370317465138102e-37, exact, untouched},
    // 3.8e-41 is subnormal in float: ERANGE, the value.
    {fn::erfc, 9.5, 3.7692144856548797e-41, exact, ERANGE},
    // 1.4e-54 is nonzero in double but vanishes in float: ERANGE, +0.
    {fn::erfc, 11, 0, exact, ERANGE},
    {fn::erfc, 30, 0, exact, untouched},
    {fn::erfc, 27.5, 0, exact, untouched},
    {fn::erfc, -27.5, 2, exact, untouched},
    {fn::erfc, -inf, 2, exact, untouched},
    {fn::erfc, qnan, qnan, exact, untouched},
};

TEST(erf_float, narrowing_table) {
  for (const unary_case& c : erff_cases) check_float(c);
}

}  // namespace
