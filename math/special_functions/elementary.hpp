// The elementary special functions in double, built from the platform's exp, log and sqrt with
// care for cancellation. Each returns the value before the final narrowing of its export and
// reports its own errors through errno (see each source for the special cases).
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_ELEMENTARY_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_ELEMENTARY_HPP

#include "detail/narrow_result.hpp"

namespace zorvic {
namespace math {
namespace detail {

// e^x - 1. ERANGE + inf when e^x - 1 is beyond the double range.
double expm1_core(double x) noexcept;
// ln(1 + x). EDOM + NaN below -1, ERANGE + -inf at -1.
double log1p_core(double x) noexcept;
// Cube root, about 1 ulp everywhere (subnormals included). EDOM + NaN for NaN.
double cbrt_core(double x) noexcept;
// Inverse hyperbolic cosine. EDOM + NaN below 1 and for NaN.
double acosh_core(double x) noexcept;
// Inverse hyperbolic sine. EDOM + NaN for NaN.
double asinh_core(double x) noexcept;
// Inverse hyperbolic tangent. EDOM + NaN outside [-1, 1] and for NaN; ERANGE + inf at +-1.
double atanh_core(double x) noexcept;

// The long double library's entries of acosh, atanh and log1p: like the cores on the argument
// converted to double, except for arguments next to the domain boundary (+-1 and -1) that the
// conversion would move onto it.
double acosh_wide(long double x) noexcept;
double atanh_wide(long double x) noexcept;
double log1p_wide(long double x) noexcept;

// Polynomial coefficients, exposed for the tests of their stored values.
extern const double expm1_y;
extern const double expm1_p[6];
extern const double expm1_q[6];
extern const double cbrt_guess[6];
extern const double cbrt_factors[5];

// The exported functions of each precision. acosh, asinh, atanh and expm1 end in narrow_result
// to T; cbrt and log1p return the double result converted to T without checks.
template <class T>
inline T acosh(T x) noexcept {
  return narrow_result<T>(acosh_core(static_cast<double>(x)), "zorvic::math::acosh<%1%>(%1%)");
}

template <class T>
inline T asinh(T x) noexcept {
  return narrow_result<T>(asinh_core(static_cast<double>(x)), "zorvic::math::asinh<%1%>(%1%)");
}

template <class T>
inline T atanh(T x) noexcept {
  return narrow_result<T>(atanh_core(static_cast<double>(x)), "zorvic::math::atanh<%1%>(%1%)");
}

template <class T>
inline T expm1(T x) noexcept {
  return narrow_result<T>(expm1_core(static_cast<double>(x)), "zorvic::math::expm1<%1%>(%1%)");
}

template <class T>
inline T cbrt(T x) noexcept {
  return static_cast<T>(cbrt_core(static_cast<double>(x)));
}

template <class T>
inline T log1p(T x) noexcept {
  return static_cast<T>(log1p_core(static_cast<double>(x)));
}

template <>
inline long double acosh<long double>(long double x) noexcept {
  return narrow_result<long double>(acosh_wide(x), "zorvic::math::acosh<%1%>(%1%)");
}

template <>
inline long double atanh<long double>(long double x) noexcept {
  return narrow_result<long double>(atanh_wide(x), "zorvic::math::atanh<%1%>(%1%)");
}

template <>
inline long double log1p<long double>(long double x) noexcept {
  return static_cast<long double>(log1p_wide(x));
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_ELEMENTARY_HPP
