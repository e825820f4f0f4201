// narrow_result<T>(r, function): the guarded conversion of a value r computed in double to the
// result type T, the last step of acosh, asinh, atanh, erf, erfc, expm1, lgamma and tgamma.
//   1. |r| above the largest finite T: overflow error (ERANGE); the result is r converted to T
//      (an infinite r stays infinite; a finite r beyond the float range rounds to nearest, to
//      +-infinity or to +-largest float).
//   2. T = float only: r != 0 but r converted to float is 0: underflow error, result +0.
//   3. |r| below the smallest normal T and r converted to T not 0: denormal error (ERANGE), the
//      result is r converted to T.
//   4. Otherwise r converted to T. A NaN passes untouched and sets nothing.
// In effect every infinite result sets ERANGE, and so does every nonzero subnormal result.
//
// long double: the special functions of the long double library evaluate in double and return
// the double library's results, so narrow_result<long double> applies the double limits and then
// widens exactly.
#ifndef ZORVIC_MATH_SRC_DETAIL_NARROW_RESULT_HPP
#define ZORVIC_MATH_SRC_DETAIL_NARROW_RESULT_HPP

#include <cmath>
#include <limits>

#include "detail/error_policy.hpp"

namespace zorvic {
namespace math {
namespace detail {

template <class T>
struct narrow_result_impl;

template <>
struct narrow_result_impl<double> {
  static double apply(double r, const char* function) noexcept {
    const double a = std::fabs(r);
    if (a > std::numeric_limits<double>::max()) {
      // Only an infinite r gets here; it is the result, errno reports it.
      static_cast<void>(raise_overflow_error<double>({error_kind::overflow, function, nullptr}));
      return r;
    }
    if (a < std::numeric_limits<double>::min() && r != 0) {
      return raise_denormal_error<double>({error_kind::denormal, function, nullptr}, r);
    }
    return r;
  }
};

template <>
struct narrow_result_impl<float> {
  static float apply(double r, const char* function) noexcept {
    const double a = std::fabs(r);
    const float f = static_cast<float>(r);
    if (a > static_cast<double>(std::numeric_limits<float>::max())) {
      // The converted value (+-infinity or +-largest float) is the result; errno reports it.
      static_cast<void>(raise_overflow_error<float>({error_kind::overflow, function, nullptr}));
      return f;
    }
    if (r != 0 && f == 0) return raise_underflow_error<float>({error_kind::underflow, function, nullptr});
    if (a < static_cast<double>(std::numeric_limits<float>::min()) && f != 0) {
      return raise_denormal_error<float>({error_kind::denormal, function, nullptr}, f);
    }
    return f;
  }
};

template <>
struct narrow_result_impl<long double> {
  static long double apply(double r, const char* function) noexcept {
    return static_cast<long double>(narrow_result_impl<double>::apply(r, function));
  }
};

// `function` is the function-name template of the calling function, e.g.
// "zorvic::math::tgamma<%1%>(%1%)".
template <class T>
inline T narrow_result(double r, const char* function) noexcept {
  return narrow_result_impl<T>::apply(r, function);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_NARROW_RESULT_HPP
