// The C99 functions of zorvic/math/c99.h as C++ overloads, the way <cmath> offers them:
//
//   double g = zorvic::math::tgamma(0.5);     // zorvic_tgamma,  link zorvic_math_c99
//   float e = zorvic::math::erfc(11.0f);      // zorvic_erfcf,   link zorvic_math_c99f
//   long double h = zorvic::math::hypot(3.0L, 4.0L);  // zorvic_hypotl, link zorvic_math_c99l
//   double n = zorvic::math::cbrt(27);        // integers compute in double
//   double m = zorvic::math::fmax(1.0f, 2.0); // mixed arguments compute in their common type
//
// Each overload calls the C function of its precision, so a program links the library of every
// precision it uses: zorvic_math_c99 for double (and integer arguments), zorvic_math_c99f for
// float, zorvic_math_c99l for long double. Results and errno are those of the C functions.
// The classification functions below (fpclassify ... signbit) forward to zorvic::math::tr1 and
// need the same libraries.
#ifndef ZORVIC_MATH_C99_HPP
#define ZORVIC_MATH_C99_HPP

#include <type_traits>

#include "zorvic/math/c99.h"
#include "zorvic/math/tr1.hpp"

namespace zorvic {
namespace math {

namespace detail {

// The type an argument computes in: integers as double, floating types as themselves.
template <class T>
using promoted_t = std::conditional_t<std::is_integral<T>::value, double, T>;

// The common type of mixed arithmetic arguments, with integers as double; only for argument
// lists that are not already one floating type (those have exact overloads).
template <class A, class B>
using mixed_t = std::enable_if_t<std::is_arithmetic<A>::value && std::is_arithmetic<B>::value &&
                                     !(std::is_same<A, B>::value && std::is_floating_point<A>::value),
                                 std::common_type_t<promoted_t<A>, promoted_t<B>>>;

template <class T>
using integer_t = std::enable_if_t<std::is_integral<T>::value, double>;

}  // namespace detail

// One function of one argument: the three precisions and any integer (computed as double).
#define ZORVIC_MATH_UNARY(name, result_d, result_f, result_l)           \
  inline result_d name(double x) { return ::zorvic_##name(x); }         \
  inline result_f name(float x) { return ::zorvic_##name##f(x); }       \
  inline result_l name(long double x) { return ::zorvic_##name##l(x); } \
  template <class I, class = detail::integer_t<I>>                      \
  inline result_d name(I x) {                                           \
    return ::zorvic_##name(static_cast<double>(x));                     \
  }

ZORVIC_MATH_UNARY(acosh, double, float, long double)
ZORVIC_MATH_UNARY(asinh, double, float, long double)
ZORVIC_MATH_UNARY(atanh, double, float, long double)
ZORVIC_MATH_UNARY(cbrt, double, float, long double)
ZORVIC_MATH_UNARY(erf, double, float, long double)
ZORVIC_MATH_UNARY(erfc, double, float, long double)
ZORVIC_MATH_UNARY(expm1, double, float, long double)
ZORVIC_MATH_UNARY(lgamma, double, float, long double)
ZORVIC_MATH_UNARY(log1p, double, float, long double)
ZORVIC_MATH_UNARY(round, double, float, long double)
ZORVIC_MATH_UNARY(tgamma, double, float, long double)
ZORVIC_MATH_UNARY(trunc, double, float, long double)
ZORVIC_MATH_UNARY(lround, long, long, long)
ZORVIC_MATH_UNARY(llround, long long, long long, long long)
#undef ZORVIC_MATH_UNARY

// One function of two arguments: the three precisions and mixed arguments (common type).
#define ZORVIC_MATH_BINARY(name)                                                             \
  inline double name(double x, double y) { return ::zorvic_##name(x, y); }                   \
  inline float name(float x, float y) { return ::zorvic_##name##f(x, y); }                   \
  inline long double name(long double x, long double y) { return ::zorvic_##name##l(x, y); } \
  template <class A, class B>                                                                \
  inline detail::mixed_t<A, B> name(A x, B y) {                                              \
    using T = detail::mixed_t<A, B>;                                                         \
    return name(static_cast<T>(x), static_cast<T>(y));                                       \
  }

ZORVIC_MATH_BINARY(copysign)
ZORVIC_MATH_BINARY(fmax)
ZORVIC_MATH_BINARY(fmin)
ZORVIC_MATH_BINARY(hypot)
ZORVIC_MATH_BINARY(nextafter)
#undef ZORVIC_MATH_BINARY

// nexttoward: x's own type, y always long double.
inline double nexttoward(double x, long double y) { return ::zorvic_nexttoward(x, y); }
inline float nexttoward(float x, long double y) { return ::zorvic_nexttowardf(x, y); }
inline long double nexttoward(long double x, long double y) { return ::zorvic_nexttowardl(x, y); }
template <class I, class = detail::integer_t<I>>
inline double nexttoward(I x, long double y) {
  return ::zorvic_nexttoward(static_cast<double>(x), y);
}

// Classification, with the codes of zorvic::math::tr1 (fp_zero ... fp_subnormal, which are not
// the C library's FP_* values: tr1::to_c_fp_class converts).
#define ZORVIC_MATH_CLASSIFY(result, name)                                   \
  template <class T, class = std::enable_if_t<std::is_arithmetic<T>::value>> \
  inline result name(T x) {                                                  \
    return tr1::name(static_cast<detail::promoted_t<T>>(x));                 \
  }
ZORVIC_MATH_CLASSIFY(int, fpclassify)
ZORVIC_MATH_CLASSIFY(bool, isfinite)
ZORVIC_MATH_CLASSIFY(bool, isinf)
ZORVIC_MATH_CLASSIFY(bool, isnan)
ZORVIC_MATH_CLASSIFY(bool, isnormal)
ZORVIC_MATH_CLASSIFY(bool, signbit)
#undef ZORVIC_MATH_CLASSIFY

}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_C99_HPP
