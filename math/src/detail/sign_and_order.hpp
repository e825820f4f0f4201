// copysign, fmax and fmin. None of them fails.
//   copysign(x, y)   x if the sign bits of x and y agree, otherwise x with its sign bit inverted;
//                    on the bits, so zeros, infinities and NaNs keep their other bits
//   fmax(x, y)       y if x is NaN; else x if y is NaN; else y if x < y, otherwise x
//   fmin(x, y)       y if x is NaN; else x if y is NaN; else y if y < x, otherwise x
// For arguments that compare equal (+0 against -0 too) fmax and fmin return the first one.
#ifndef ZORVIC_MATH_SRC_DETAIL_SIGN_AND_ORDER_HPP
#define ZORVIC_MATH_SRC_DETAIL_SIGN_AND_ORDER_HPP

#include <cmath>

#include "detail/fp_format.hpp"

namespace zorvic {
namespace math {
namespace detail {

template <class T>
inline T copysign(T x, T y) noexcept {
  return sign_bit(x) == sign_bit(y) ? x : fp_format<T>::flip_sign(x);
}

// The common case first: neither argument is a NaN exactly when they compare ordered (the
// processor's unordered compare flags the same encodings as is_nan, see fp_format.hpp).
template <class T>
inline T fmax(T x, T y) noexcept {
  if (ZORVIC_LIKELY(!std::isunordered(x, y))) return x < y ? y : x;
  if (is_nan(x)) return y;
  if (is_nan(y)) return x;
  return x < y ? y : x;
}

template <class T>
inline T fmin(T x, T y) noexcept {
  if (ZORVIC_LIKELY(!std::isunordered(x, y))) return y < x ? y : x;
  if (is_nan(x)) return y;
  if (is_nan(y)) return x;
  return y < x ? y : x;
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_SIGN_AND_ORDER_HPP
