// round(x): to the nearest integer, halfway cases away from zero.
//   not finite        rounding error: ERANGE, +-largest finite value (NaN counts as not > 0)
//   -0.5 < x < 0.5    +0, also for negative x and for -0
//   x > 0             c = ceil(x); c - 1 if c - x > 0.5, otherwise c
//   otherwise         c = floor(x); c + 1 if x - c > 0.5, otherwise c
// No 0.5 is added to x, so the largest value below one half rounds to 0 and large integers come
// back unchanged (c - x and x - c are exact: c and x lie within a factor of two of each other).
#ifndef ZORVIC_MATH_SRC_DETAIL_ROUND_HPP
#define ZORVIC_MATH_SRC_DETAIL_ROUND_HPP

#include "detail/error_policy.hpp"
#include "detail/fp_format.hpp"
#include "detail/integral.hpp"

namespace zorvic {
namespace math {
namespace detail {

constexpr error_site round_not_finite{error_kind::rounding, "zorvic::math::round<%1%>(%1%)", nullptr};

// The finite cases are computed by round_finite (integral.hpp), which yields exactly these
// values: for x > 0, ceil(x) - x > 0.5 holds precisely when the fraction of x is below one half.
template <class T>
inline T round(T x) noexcept {
  if (ZORVIC_LIKELY(integral_ops<T>::small(x))) return integral_ops<T>::round(x);
  // Not finite: +-largest finite value, ERANGE.
  if (ZORVIC_UNLIKELY(!is_finite(x))) return raise_rounding_error<T>(round_not_finite, x);
  return round_finite(x);  // large: already an integer
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_ROUND_HPP
