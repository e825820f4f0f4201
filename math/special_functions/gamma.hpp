// Gamma(z) and ln|Gamma(z)| in double: exact factorials for integral z < 170, the 13-term
// Lanczos approximation for other positive z, the reflection formula
// Gamma(z)Gamma(-z) = -pi/(z sin(pi z)) for z <= -20, upward recurrence for -20 < z < 0, and
// rational approximations of ln Gamma around its zeros at 1 and 2.
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP

#include <cmath>
#include <limits>

#include "detail/narrow_result.hpp"
#include "zorvic/config.hpp"

namespace zorvic {
namespace math {
namespace detail {

// Gamma(z). Errors (errno): EDOM + NaN at z = 0, negative integers and -inf; ERANGE + inf when
// Gamma is beyond the double range, ERANGE + 0 or the subnormal value when the reflected value
// vanishes or is subnormal. NaN gives NaN without errno.
double gamma_core(double z) noexcept;

// ln|Gamma(z)|; stores the sign of Gamma(z) (+1 or -1) into *sign when sign is not null.
// EDOM + NaN at 0, negative integers and -inf.
double lgamma_core(double z, int* sign) noexcept;

// ln Gamma(z) for root epsilon <= z < 15; zm1 = z - 1 and zm2 = z - 2 as computed by the caller.
double lgamma_near_12(double z, double zm1, double zm2) noexcept;

// z * sin(pi z), with the distance to the nearest integer formed exactly before the sine.
double sin_pi_product(double z) noexcept;

// For the long double library: gamma and ln|gamma| of a long double that is no integer but
// converts to a non-positive integral double.
double gamma_near_pole_wide(long double x) noexcept;
double lgamma_near_pole_wide(long double x) noexcept;

// N(z)/D(z) and Ns(z)/D(z) of the Lanczos tables, for z > 0.
double lanczos_ratio(double z) noexcept;
double lanczos_ratio_scaled(double z) noexcept;

// The exported tgamma and lgamma of each precision: the double core, then narrow_result to T
// (for long double: the double limits, then widened exactly).
constexpr const char* tgamma_function = "zorvic::math::tgamma<%1%>(%1%)";
constexpr const char* lgamma_function = "zorvic::math::lgamma<%1%>(%1%)";

template <class T>
inline T tgamma(T x) noexcept {
  return narrow_result<T>(gamma_core(static_cast<double>(x)), tgamma_function);
}

template <class T>
inline T lgamma(T x) noexcept {
  return narrow_result<T>(lgamma_core(static_cast<double>(x), nullptr), lgamma_function);
}

// long double: a nonzero argument below the double range converts to +-0, a pole. Gamma of it
// is beyond the range as for the smallest subnormal (ERANGE, +-inf), and ln|Gamma| is
// -ln|x| (the small-argument form, finite in double) computed in long double. A non-integral
// argument next to a negative integer would convert onto that pole as well.
inline bool rounds_onto_negative_pole(long double x, double d) noexcept {
  return d < 0 && std::floor(d) == d && x != d && d != -std::numeric_limits<double>::infinity();
}
template <>
inline long double tgamma<long double>(long double x) noexcept {
  double d = static_cast<double>(x);
  if (ZORVIC_UNLIKELY(d == 0 && x != 0)) d = std::copysign(std::numeric_limits<double>::denorm_min(), d);
  if (ZORVIC_UNLIKELY(rounds_onto_negative_pole(x, d))) {
    return narrow_result<long double>(gamma_near_pole_wide(x), tgamma_function);
  }
  return narrow_result<long double>(gamma_core(d), tgamma_function);
}

template <>
inline long double lgamma<long double>(long double x) noexcept {
  const double d = static_cast<double>(x);
  if (ZORVIC_UNLIKELY(d == 0 && x != 0)) {
    return narrow_result<long double>(static_cast<double>(-std::log(std::fabs(x))), lgamma_function);
  }
  if (ZORVIC_UNLIKELY(rounds_onto_negative_pole(x, d))) {
    return narrow_result<long double>(lgamma_near_pole_wide(x), lgamma_function);
  }
  return narrow_result<long double>(lgamma_core(d, nullptr), lgamma_function);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_GAMMA_HPP
