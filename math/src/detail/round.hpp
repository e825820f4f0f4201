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

template <class T>
inline T round(T x) noexcept {
  if (ZORVIC_UNLIKELY(!is_finite(x))) return raise_rounding_error<T>(round_not_finite, x);
  if (-T(0.5) < x && x < T(0.5)) return T(0);
  if (x > 0) {
    const T c = ceil_finite(x);
    return c - x > T(0.5) ? c - 1 : c;
  }
  const T c = floor_finite(x);
  return x - c > T(0.5) ? c + 1 : c;
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_ROUND_HPP
