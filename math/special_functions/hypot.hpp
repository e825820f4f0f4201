// hypot without needless overflow, in the arithmetic of T (the float library computes in float).
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_HYPOT_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_HYPOT_HPP

#include <cmath>
#include <limits>

#include "detail/error_policy.hpp"

namespace zorvic {
namespace math {
namespace detail {

constexpr error_site hypot_overflow{error_kind::overflow, "zorvic::math::hypot<%1%>(%1%,%1%)", nullptr};

// sqrt(x^2 + y^2). ERANGE + inf when an argument is infinite (even with a NaN partner) and when
// the result of two finite arguments is beyond the range of T.
template <class T>
T hypot_core(T x, T y) noexcept {
  x = std::fabs(x);
  y = std::fabs(y);
  const T inf = std::numeric_limits<T>::infinity();
  // An infinite argument: ERANGE, +inf.
  if (x == inf || y == inf) return raise_overflow_error<T>(hypot_overflow);
  // NaN without an infinite partner: NaN, no errno (the Windows runtime's sqrt sets EDOM for it).
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (x < y) {
    const T t = x;
    x = y;
    y = t;
  }
  // y is lost against x (also x = y = 0, which must not divide).
  if (std::numeric_limits<T>::epsilon() * x >= y) return x;
  const T rat = y / x;
  const T result = x * std::sqrt(1 + rat * rat);
  // Two finite arguments whose result is beyond the range: ERANGE like every other overflow.
  if (result == inf) return raise_overflow_error<T>(hypot_overflow);
  return result;
}

// The exported hypot: float computes in float; double and long double compute in double.
template <class T>
inline T hypot(T x, T y) noexcept {
  return hypot_core<T>(x, y);
}

template <>
inline long double hypot<long double>(long double x, long double y) noexcept {
  return hypot_core<double>(static_cast<double>(x), static_cast<double>(y));
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_HYPOT_HPP
