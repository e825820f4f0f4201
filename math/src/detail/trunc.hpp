// trunc(x): toward zero, floor(x) for x >= 0 and ceil(x) for x < 0, so -0 stays -0 and -0.5
// gives -0. Not finite: rounding error, ERANGE, +-largest finite value (NaN gives the negation).
#ifndef ZORVIC_MATH_SRC_DETAIL_TRUNC_HPP
#define ZORVIC_MATH_SRC_DETAIL_TRUNC_HPP

#include "detail/error_policy.hpp"
#include "detail/fp_format.hpp"
#include "detail/integral.hpp"

namespace zorvic {
namespace math {
namespace detail {

constexpr error_site trunc_not_finite{error_kind::rounding, "zorvic::math::trunc<%1%>(%1%)", nullptr};

template <class T>
inline T trunc(T x) noexcept {
  if (ZORVIC_LIKELY(integral_ops<T>::small(x))) return integral_ops<T>::truncate(x);
  // Not finite: +-largest finite value, ERANGE.
  if (ZORVIC_UNLIKELY(!is_finite(x))) return raise_rounding_error<T>(trunc_not_finite, x);
  return truncate_finite(x);  // large: already an integer
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_TRUNC_HPP
