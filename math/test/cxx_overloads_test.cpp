// The mathematics libraries as a C++ user writes them: overloads by argument type over the C
// names, integer and mixed arguments, classification, and the C library's classification values.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "zorvic/math/c99.hpp"

namespace {

namespace zm = zorvic::math;
namespace tr1 = zorvic::math::tr1;

// Equal results: the same value (NaNs with NaNs) and the same sign of zero.
template <class T>
bool same_result(T a, T b) {
  // NaN compares unequal to itself, so it has to be settled before the == below. NaN sign and
  // payload are not compared.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // 0 == -0 is true, so only the sign bits tell the two zeros apart.
  return a == b && std::signbit(a) == std::signbit(b);
}
// Integer results, from lround and llround, need no NaN or zero handling. A non-template overload
// wins over the template for an exact match, so these two are the ones chosen.
bool same_result(long a, long b) { return a == b; }
bool same_result(long long a, long long b) { return a == b; }

// Both zeros, both infinities, NaN and ordinary values. Some lie outside a function's domain, such
// as 2 for atanh and 0.5 for acosh, so error results and errno are compared as well as regular
// values.
template <class T>
const T arguments[] = {T(0),
                       -T(0),
                       T(0.5),
                       T(-0.5),
                       T(1.5),
                       T(2),
                       T(-3.25),
                       T(10.0),
                       T(1e-30),
                       T(0.99),
                       T(-0.99),
                       std::numeric_limits<T>::infinity(),
                       -std::numeric_limits<T>::infinity(),
                       std::numeric_limits<T>::quiet_NaN()};

// Wrapping a parameter type in given<...>::type keeps it out of template deduction. expect_unary
// needs that because it is passed a lambda, from which R (*)(T) cannot be deduced: R comes from
// c_function alone, and the lambda then converts to the function pointer.
template <class T>
struct given {
  using type = T;
};

// Each overload gives what the C function of its precision gives, errno included.
template <class T, class R>
void expect_unary(const char* name, typename given<R (*)(T)>::type overload, R (*c_function)(T)) {
  for (T x : arguments<T>) {
    SCOPED_TRACE(std::string(name) + "(" + std::to_string(static_cast<double>(x)) + ")");
    // Cleared after the trace text is built, so that string work cannot leave a value behind that
    // would be taken for the function's errno.
    errno = 0;
    const R expected = c_function(x);
    // Saved before the overload runs, because errno is cleared again for the second call.
    const int expected_errno = errno;
    errno = 0;
    const R got = overload(x);
    EXPECT_TRUE(same_result(got, expected)) << static_cast<long double>(got);
    EXPECT_EQ(errno, expected_errno);
  }
}

// The result has the argument type here, so T is the only template parameter; callers name it
// explicitly, and the lambda converts without the help of given.
template <class T>
void expect_binary(const char* name, T (*overload)(T, T), T (*c_function)(T, T)) {
  for (T x : arguments<T>) {
    // Four second arguments against fourteen first ones make 56 pairs per function. NaN occurs
    // only as x.
    for (T y : {T(0), T(-1.5), T(3), std::numeric_limits<T>::infinity()}) {
      SCOPED_TRACE(std::string(name) + "(" + std::to_string(static_cast<double>(x)) + ", " +
                   std::to_string(static_cast<double>(y)) + ")");
      errno = 0;
      const T expected = c_function(x, y);
      const int expected_errno = errno;
      errno = 0;
      // The overload is called inside the expectation, so errno is read only in the next
      // statement, after it has returned.
      EXPECT_TRUE(same_result(overload(x, y), expected));
      EXPECT_EQ(errno, expected_errno);
    }
  }
}

// The overloads of one precision against the C functions with its suffix.
#define UNARY(T, name, suffix) \
  expect_unary<T>(             \
      #name #suffix, [](T x) { return zm::name(x); }, &::zorvic_##name##suffix)
// As UNARY, for two arguments of the same type. The captureless lambda selects the overload by the
// type of x and y, and pasting the suffix selects the C function.
#define BINARY(T, name, suffix) \
  expect_binary<T>(             \
      #name #suffix, [](T x, T y) { return zm::name(x, y); }, &::zorvic_##name##suffix)
// An empty suffix pastes to the plain double names: UNARY(double, round, ) compares zm::round with
// zorvic_round. nexttoward takes a long double second argument in all precisions, so it is fixed
// at 1.0L and checked as a unary function. The do/while makes the whole list one statement that
// accepts a trailing semicolon.
#define ALL_FUNCTIONS(T, suffix)                                           \
  do {                                                                     \
    UNARY(T, acosh, suffix);                                               \
    UNARY(T, asinh, suffix);                                               \
    UNARY(T, atanh, suffix);                                               \
    UNARY(T, cbrt, suffix);                                                \
    UNARY(T, erf, suffix);                                                 \
    UNARY(T, erfc, suffix);                                                \
    UNARY(T, expm1, suffix);                                               \
    UNARY(T, lgamma, suffix);                                              \
    UNARY(T, log1p, suffix);                                               \
    UNARY(T, round, suffix);                                               \
    UNARY(T, tgamma, suffix);                                              \
    UNARY(T, trunc, suffix);                                               \
    UNARY(T, lround, suffix);                                              \
    UNARY(T, llround, suffix);                                             \
    BINARY(T, copysign, suffix);                                           \
    BINARY(T, fmax, suffix);                                               \
    BINARY(T, fmin, suffix);                                               \
    BINARY(T, hypot, suffix);                                              \
    BINARY(T, nextafter, suffix);                                          \
    expect_unary<T, T>(                                                    \
        "nexttoward" #suffix, [](T x) { return zm::nexttoward(x, 1.0L); }, \
        [](T x) { return ::zorvic_nexttoward##suffix(x, 1.0L); });         \
  } while (false)

TEST(cxx_overloads, float_calls_the_float_library) { ALL_FUNCTIONS(float, f); }
TEST(cxx_overloads, double_calls_the_double_library) { ALL_FUNCTIONS(double, ); }
TEST(cxx_overloads, long_double_calls_the_long_double_library) { ALL_FUNCTIONS(long double, l); }

// The checks are made by the compiler; at run time the test merely succeeds. An integer counts as
// double, so int with float gives double and not float, while otherwise the wider floating type
// decides.
TEST(cxx_overloads, result_types_follow_the_arguments) {
  static_assert(std::is_same<decltype(zm::tgamma(1.0f)), float>::value, "float");
  static_assert(std::is_same<decltype(zm::tgamma(1.0)), double>::value, "double");
  static_assert(std::is_same<decltype(zm::tgamma(1.0L)), long double>::value, "long double");
  static_assert(std::is_same<decltype(zm::tgamma(3)), double>::value, "integers compute in double");
  static_assert(std::is_same<decltype(zm::lround(2.5f)), long>::value, "lround gives long");
  static_assert(std::is_same<decltype(zm::llround(2.5L)), long long>::value, "llround gives long long");
  static_assert(std::is_same<decltype(zm::hypot(3.0f, 4.0)), double>::value, "float and double: double");
  static_assert(std::is_same<decltype(zm::fmax(1, 2.5f)), double>::value, "int and float: double");
  static_assert(std::is_same<decltype(zm::fmin(1.0f, 2.0L)), long double>::value, "float, long double");
  // The second parameter is long double whatever x is, so it must not widen the result.
  static_assert(std::is_same<decltype(zm::nexttoward(1.0f, 2.0L)), float>::value, "x's own type");
  static_assert(std::is_same<decltype(zm::fpclassify(1.0f)), int>::value, "codes are int");
  SUCCEED();
}

// Both columns are double, which holds the results of these calls exactly, the long from lround
// included. Where the expected value is a C function call, as for cbrt(27), the row checks the
// conversion of the argument and not the accuracy of the function.
TEST(cxx_overloads, integer_and_mixed_arguments) {
  struct {
    const char* call;
    double got, expected;
  } const cases[] = {
      {"tgamma(5)", zm::tgamma(5), 24.0},
      {"cbrt(27)", zm::cbrt(27), ::zorvic_cbrt(27.0)},
      {"erf(0)", zm::erf(0), 0.0},
      {"round(7)", zm::round(7), 7.0},
      {"lround(-3)", static_cast<double>(zm::lround(-3)), -3.0},
      {"hypot(3, 4)", zm::hypot(3, 4), 5.0},
      {"hypot(3.0f, 4.0)", zm::hypot(3.0f, 4.0), 5.0},
      {"fmax(1, 2.5f)", zm::fmax(1, 2.5f), 2.5},
      {"copysign(2, -0.0)", zm::copysign(2, -0.0), -2.0},
      {"nextafter(1, 2.0)", zm::nextafter(1, 2.0), ::zorvic_nextafter(1.0, 2.0)},
      {"nexttoward(1, 2.0L)", zm::nexttoward(1, 2.0L), ::zorvic_nexttoward(1.0, 2.0L)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.got, c.expected);
  }
  // The float overload rounds once to float, where the double one would not.
  EXPECT_EQ(zm::tgamma(0.5f), ::zorvic_tgammaf(0.5f));
  // The exact result is the square root of pi, which neither type can hold. The float result
  // widened back to double therefore differs from the double result, which shows that a float
  // argument does not go through the double overload.
  EXPECT_NE(static_cast<double>(zm::tgamma(0.5f)), zm::tgamma(0.5));
  errno = 0;
  EXPECT_TRUE(std::isnan(zm::tgamma(-1)));  // a pole: EDOM as the C function reports it
  EXPECT_EQ(errno, EDOM);
}

// A value and its expected code, kept in the precision under test so that a long double subnormal
// is not lost by conversion.
template <class T>
struct classified {
  T x;
  int code;
};

// Checks both namespaces against one code per value and derives the expected predicates from that
// code. A subnormal, for example, must be finite but neither normal, infinite nor NaN.
template <class T>
void expect_classification() {
  const classified<T> cases[] = {
      {T(0), tr1::fp_zero},
      {-T(0), tr1::fp_zero},
      {T(1), tr1::fp_normal},
      {std::numeric_limits<T>::denorm_min(), tr1::fp_subnormal},
      {std::numeric_limits<T>::infinity(), tr1::fp_infinite},
      {std::numeric_limits<T>::quiet_NaN(), tr1::fp_nan},
  };
  for (const auto& c : cases) {
    // Only the trace is narrowed to double: the long double subnormal shows there as 0, while the
    // calls below receive the full value.
    SCOPED_TRACE(static_cast<double>(c.x));
    EXPECT_EQ(zm::fpclassify(c.x), c.code);
    EXPECT_EQ(tr1::fpclassify(c.x), c.code);
    // The C library's value of each code is the one its own fpclassify gives.
    EXPECT_EQ(tr1::to_c_fp_class(zm::fpclassify(c.x)), std::fpclassify(c.x));
    EXPECT_EQ(zm::isnan(c.x), c.code == tr1::fp_nan);
    EXPECT_EQ(zm::isinf(c.x), c.code == tr1::fp_infinite);
    // Finite covers three codes: zero, subnormal and normal.
    EXPECT_EQ(zm::isfinite(c.x), c.code != tr1::fp_nan && c.code != tr1::fp_infinite);
    EXPECT_EQ(zm::isnormal(c.x), c.code == tr1::fp_normal);
    // The -T(0) row is what makes this more than a check for false.
    EXPECT_EQ(zm::signbit(c.x), std::signbit(c.x));
  }
}

TEST(cxx_overloads, classification_codes_convert_to_the_c_values) {
  expect_classification<float>();
  expect_classification<double>();
  expect_classification<long double>();
  EXPECT_EQ(zm::fpclassify(0), tr1::fp_zero);  // integers classify as double
  static_assert(tr1::to_c_fp_class(tr1::fp_zero) == FP_ZERO, "constexpr");
  static_assert(tr1::to_c_fp_class(tr1::fp_nan) == FP_NAN, "constexpr");
  // 5 and -1 are not classification codes, and each is answered with -1.
  EXPECT_EQ(tr1::to_c_fp_class(5), -1);
  EXPECT_EQ(tr1::to_c_fp_class(-1), -1);
}

}  // namespace
