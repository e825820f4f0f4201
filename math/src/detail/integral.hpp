// Exact floor, ceil and truncation for the rounding family, inline instead of calls into the C
// library. They return the same values as floor, ceil and trunc for every finite argument: below
// 2^(p-1) the value is truncated through an integer conversion (exact, since |x| < 2^63) and
// corrected by one; from 2^(p-1) up every value of the type is already an integer. Zero results
// keep the sign of x, as floor(-0) = -0 and ceil(-0.5) = -0. Arguments must be finite.
#ifndef ZORVIC_MATH_SRC_DETAIL_INTEGRAL_HPP
#define ZORVIC_MATH_SRC_DETAIL_INTEGRAL_HPP

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "detail/fp_format.hpp"

namespace zorvic {
namespace math {
namespace detail {

template <class T>
struct integral_traits {
  static constexpr int digits = fp_format<T>::digits;
  // Integers of magnitude below 2^(p-1) fit this type: 2^23 for float, 2^52 for double, 2^63
  // for the 64-bit significand.
  using int_type = typename std::conditional<(digits <= 32), std::int32_t, std::int64_t>::type;
  // 2^(p-1): from here on every value of T is an integer.
  static constexpr T all_integral = static_cast<T>(std::uint64_t(1) << (digits - 1));
};

// x truncated toward zero; a zero result has the sign of x.
template <class T>
inline T truncate_finite(T x) noexcept {
  using traits = integral_traits<T>;
  if (!(std::fabs(x) < traits::all_integral)) return x;
  const T t = static_cast<T>(static_cast<typename traits::int_type>(x));
  if (t == 0) return sign_bit(x) ? -T(0) : T(0);
  return t;
}

template <class T>
inline T floor_finite(T x) noexcept {
  const T t = truncate_finite(x);
  return t > x ? t - 1 : t;
}

template <class T>
inline T ceil_finite(T x) noexcept {
  const T t = truncate_finite(x);
  return t < x ? t + 1 : t;
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_INTEGRAL_HPP
