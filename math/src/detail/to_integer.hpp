// The conversions of a rounded or truncated value to an integer type: lround (long), llround
// (long long) and itrunc (int, used by the gamma functions).
//
// The range test compares exact values: an integral r lies in the N-bit type exactly when
// -2^(N-1) <= r < 2^(N-1), and both bounds are powers of two, exact in every floating type. So
// 2^63 is out of range for long long although the largest long long converts to 2^63 in double,
// and lround(2147483647.5) fails where long has 32 bits (i386) but not where it has 64 (x86_64).
// Out of range: rounding error, ERANGE, the largest value if x > 0, otherwise the smallest (also
// for a NaN x, after the error that round or trunc already reported for it).
#ifndef ZORVIC_MATH_SRC_DETAIL_TO_INTEGER_HPP
#define ZORVIC_MATH_SRC_DETAIL_TO_INTEGER_HPP

#include <cstdint>
#include <limits>

#include "detail/error_policy.hpp"
#include "detail/integral.hpp"
#include "detail/round.hpp"
#include "detail/trunc.hpp"

namespace zorvic {
namespace math {
namespace detail {

constexpr error_site lround_out_of_range{error_kind::rounding, "zorvic::math::lround<%1%>(%1%)", nullptr};
constexpr error_site llround_out_of_range{error_kind::rounding, "zorvic::math::llround<%1%>(%1%)", nullptr};
constexpr error_site itrunc_out_of_range{error_kind::rounding, "zorvic::math::itrunc<%1%>(%1%)", nullptr};

// The integral value r (already rounded from x) as I, or the rounding error of `site`.
template <class I, class T>
inline I integral_to(T r, T x, const error_site& site) noexcept {
  static_assert(std::numeric_limits<I>::is_signed && std::numeric_limits<I>::digits <= 63,
                "a signed integer type of at most 64 bits");
  // 2^(N-1) with N the width of I.
  constexpr T bound = static_cast<T>(std::uint64_t(1) << std::numeric_limits<I>::digits);
  if (ZORVIC_LIKELY(r < bound && r >= -bound)) return static_cast<I>(r);
  return raise_rounding_error<I>(site, x);
}

// The same for long double, on the significand as an integer (integral.hpp): no conversion
// through the x87 control word or the soft-float runtime. A non-finite x goes through round
// first, for its error.
template <class I>
inline I rounded_long_double_to(long double x, const error_site& site) noexcept {
  if (ZORVIC_UNLIKELY(!is_finite(x))) return integral_to<I>(detail::round(x), x, site);
  const integral_magnitude m = integral_ops<long double>::rounded(x);
  constexpr std::uint64_t limit = std::uint64_t(1) << std::numeric_limits<I>::digits;  // 2^(N-1)
  if (ZORVIC_LIKELY(m.exact && (m.negative ? m.magnitude <= limit : m.magnitude < limit))) {
    // Two's complement: 0 - 2^(N-1) is the smallest value of I.
    return static_cast<I>(m.negative ? std::uint64_t(0) - m.magnitude : m.magnitude);
  }
  return raise_rounding_error<I>(site, x);
}

// float and double: below 2^(p-1) the rounded integer comes straight from the conversion (the
// range test folds away where the integer type is at least as wide as the conversion's).
template <class I, class T>
inline I rounded_to(T x, const error_site& site) noexcept {
  using ops = integral_ops<T>;
  if (ZORVIC_LIKELY(ops::small(x))) {
    const typename ops::int_type r = ops::rounded(x);
    if (ZORVIC_LIKELY(r >= std::numeric_limits<I>::min() && r <= std::numeric_limits<I>::max())) {
      return static_cast<I>(r);
    }
    return raise_rounding_error<I>(site, x);
  }
  return integral_to<I>(detail::round(x), x, site);
}

template <class T>
inline long lround(T x) noexcept {
  return rounded_to<long>(x, lround_out_of_range);
}
template <>
inline long lround<long double>(long double x) noexcept {
  return rounded_long_double_to<long>(x, lround_out_of_range);
}

template <class T>
inline long long llround(T x) noexcept {
  return rounded_to<long long>(x, llround_out_of_range);
}
template <>
inline long long llround<long double>(long double x) noexcept {
  return rounded_long_double_to<long long>(x, llround_out_of_range);
}

// Truncation toward zero to int, with trunc's own error behaviour first.
template <class T>
inline int itrunc(T x) noexcept {
  return integral_to<int>(detail::trunc(x), x, itrunc_out_of_range);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_TO_INTEGER_HPP
