// Shared helpers of the special-function tests: the exported functions of the three libraries
// behind one dispatch per precision, errno capture and distances in units in the last place.
#ifndef ZORVIC_MATH_TEST_SPECIAL_SUPPORT_HPP
#define ZORVIC_MATH_TEST_SPECIAL_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "zorvic/math/c99.h"

namespace special_test {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();

enum class fn { tgamma, lgamma, erf, erfc, expm1, log1p, cbrt, acosh, asinh, atanh };

inline const char* name(fn f) {
  switch (f) {
    case fn::tgamma:
      return "tgamma";
    case fn::lgamma:
      return "lgamma";
    case fn::erf:
      return "erf";
    case fn::erfc:
      return "erfc";
    case fn::expm1:
      return "expm1";
    case fn::log1p:
      return "log1p";
    case fn::cbrt:
      return "cbrt";
    case fn::acosh:
      return "acosh";
    case fn::asinh:
      return "asinh";
    case fn::atanh:
      return "atanh";
  }
  return "?";
}

template <class T>
struct lib;

template <>
struct lib<double> {
  static double call(fn f, double x) {
    switch (f) {
      case fn::tgamma:
        return zorvic_tgamma(x);
      case fn::lgamma:
        return zorvic_lgamma(x);
      case fn::erf:
        return zorvic_erf(x);
      case fn::erfc:
        return zorvic_erfc(x);
      case fn::expm1:
        return zorvic_expm1(x);
      case fn::log1p:
        return zorvic_log1p(x);
      case fn::cbrt:
        return zorvic_cbrt(x);
      case fn::acosh:
        return zorvic_acosh(x);
      case fn::asinh:
        return zorvic_asinh(x);
      case fn::atanh:
        return zorvic_atanh(x);
    }
    return 0;
  }
  static double hypot(double x, double y) { return zorvic_hypot(x, y); }
};

template <>
struct lib<float> {
  static float call(fn f, float x) {
    switch (f) {
      case fn::tgamma:
        return zorvic_tgammaf(x);
      case fn::lgamma:
        return zorvic_lgammaf(x);
      case fn::erf:
        return zorvic_erff(x);
      case fn::erfc:
        return zorvic_erfcf(x);
      case fn::expm1:
        return zorvic_expm1f(x);
      case fn::log1p:
        return zorvic_log1pf(x);
      case fn::cbrt:
        return zorvic_cbrtf(x);
      case fn::acosh:
        return zorvic_acoshf(x);
      case fn::asinh:
        return zorvic_asinhf(x);
      case fn::atanh:
        return zorvic_atanhf(x);
    }
    return 0;
  }
  static float hypot(float x, float y) { return zorvic_hypotf(x, y); }
};

template <>
struct lib<long double> {
  static long double call(fn f, long double x) {
    switch (f) {
      case fn::tgamma:
        return zorvic_tgammal(x);
      case fn::lgamma:
        return zorvic_lgammal(x);
      case fn::erf:
        return zorvic_erfl(x);
      case fn::erfc:
        return zorvic_erfcl(x);
      case fn::expm1:
        return zorvic_expm1l(x);
      case fn::log1p:
        return zorvic_log1pl(x);
      case fn::cbrt:
        return zorvic_cbrtl(x);
      case fn::acosh:
        return zorvic_acoshl(x);
      case fn::asinh:
        return zorvic_asinhl(x);
      case fn::atanh:
        return zorvic_atanhl(x);
    }
    return 0;
  }
  static long double hypot(long double x, long double y) { return zorvic_hypotl(x, y); }
};

// errno before each call; a call that succeeds must leave it as it is.
constexpr int untouched = 4242;

template <class T>
struct outcome {
  T value;
  int error;  // errno after the call, untouched when the call did not set it
};

template <class T>
outcome<T> run(fn f, T x) {
  errno = untouched;
  const T v = lib<T>::call(f, x);
  return {v, errno};
}

template <class T>
outcome<T> run_hypot(T x, T y) {
  errno = untouched;
  const T v = lib<T>::hypot(x, y);
  return {v, errno};
}

// The distance between a and b in units in the last place of T at b (the expected value).
template <class T>
double ulps(T a, T b) {
  if (a == b) return 0;
  if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b))
    return std::numeric_limits<double>::infinity();
  int e;
  std::frexp(b, &e);
  const int digits = std::numeric_limits<T>::digits;
  const int min_exp = std::numeric_limits<T>::min_exponent;
  if (e < min_exp) e = min_exp;  // subnormal spacing is fixed
  const long double unit = std::ldexp(1.0L, e - digits);
  return static_cast<double>(std::fabs(static_cast<long double>(a) - static_cast<long double>(b)) / unit);
}

// Bitwise equality (so +0 and -0 differ); any NaN matches any NaN.
template <class T>
bool same(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

inline std::string errno_name(int e) {
  if (e == untouched) return "untouched";
  if (e == EDOM) return "EDOM";
  if (e == ERANGE) return "ERANGE";
  return std::to_string(e);
}

// One table row: f(x) is `expected` within `max_ulps` units (exact: the same bits), and errno
// afterwards is `error` (untouched: the call set nothing).
constexpr double exact = -1;

struct unary_case {
  fn f;
  double x;
  double expected;
  double max_ulps;
  int error;
};

inline std::string describe(const unary_case& c) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s(%.17g)", name(c.f), c.x);
  return buf;
}

// Runs a row against the double or the long double library. The long double library evaluates
// in double, so its results are doubles and are compared in units of the double format.
template <class T>
void check_double_format(const unary_case& c) {
  SCOPED_TRACE(describe(c));
  const outcome<T> got = run<T>(c.f, static_cast<T>(c.x));
  const double v = static_cast<double>(got.value);
  EXPECT_TRUE(same<T>(static_cast<T>(v), got.value)) << "the result is not a double value";
  if (c.max_ulps == exact) {
    EXPECT_TRUE(same(v, c.expected)) << v << " (" << std::hexfloat << v << std::defaultfloat
                                     << ") instead of " << c.expected;
  } else {
    EXPECT_LE(ulps(v, c.expected), c.max_ulps) << v << " instead of " << c.expected;
  }
  EXPECT_EQ(errno_name(got.error), errno_name(c.error));
}

// The same row against the float library; `expected` is a float value.
inline void check_float(const unary_case& c) {
  SCOPED_TRACE(describe(c));
  const outcome<float> got = run<float>(c.f, static_cast<float>(c.x));
  const float e = static_cast<float>(c.expected);
  if (c.max_ulps == exact) {
    EXPECT_TRUE(same(got.value, e)) << got.value << " instead of " << e;
  } else {
    EXPECT_LE(ulps(got.value, e), c.max_ulps) << got.value << " instead of " << e;
  }
  EXPECT_EQ(errno_name(got.error), errno_name(c.error));
}

// The libraries whose special functions return double values: double and long double.
using double_formats = ::testing::Types<double, long double>;

}  // namespace special_test

#endif  // ZORVIC_MATH_TEST_SPECIAL_SUPPORT_HPP
