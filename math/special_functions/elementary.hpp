// The elementary special functions in double, built from the platform's exp, log and sqrt with
// care for cancellation. Each returns the value before the final narrowing of its export and
// reports its own errors through errno (see each source for the special cases).
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_ELEMENTARY_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_ELEMENTARY_HPP

namespace zorvic {
namespace math {
namespace detail {

// e^x - 1. ERANGE + inf when e^x - 1 is beyond the double range.
double expm1_core(double x);
// ln(1 + x). EDOM + NaN below -1, ERANGE + -inf at -1.
double log1p_core(double x);
// Cube root, about 1 ulp everywhere (subnormals included). EDOM + NaN for NaN.
double cbrt_core(double x);
// Inverse hyperbolic cosine. EDOM + NaN below 1 and for NaN.
double acosh_core(double x);
// Inverse hyperbolic sine. EDOM + NaN for NaN.
double asinh_core(double x);
// Inverse hyperbolic tangent. EDOM + NaN outside [-1, 1] and for NaN; ERANGE + inf at +-1.
double atanh_core(double x);

// Polynomial coefficients, exposed for the tests of their stored values.
extern const double expm1_y;
extern const double expm1_p[6];
extern const double expm1_q[6];
extern const double cbrt_guess[6];
extern const double cbrt_factors[5];

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_ELEMENTARY_HPP
