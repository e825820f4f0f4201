// float_next(x) and float_prior(x): the neighbours of x in its own type T, with p the number of
// significand digits of T (24 float, 53 double, 64 x87 or 113 binary128 long double).
//
// float_next(x):
//   NaN                       domain error: EDOM, NaN
//   +infinity                 domain error: EDOM, NaN
//   -infinity                 -(largest finite value), no error
//   x >= largest finite       overflow error: ERANGE, +infinity
//   +-0                       smallest_step()
//   normal, |x| < 2^(p+1) * smallest normal, x != -smallest normal
//                             float_next(x * 2^(2p)) * 2^(-2p): the scaled step is exact and so
//                             is the unscaling, since the scaled result stays normal
//   otherwise                 x + d, d = 2^(e-p) for x = m * 2^e, 0.5 <= |m| < 1, with e one less
//                             when m = -0.5 (below a negative power of two the spacing toward zero
//                             is half as large); d = smallest_step() when 2^(e-p) is 0
// float_prior mirrors it (+infinity gives the largest finite value, -infinity and NaN the
// domain error, -largest finite the negated overflow -infinity, m = +0.5 takes the smaller step).
//
// frexp and ldexp are not called: the scalings by 2^(2p) and 2^(-2p) are multiplications by
// exact normal powers of two, and e and d of the last case come from the exponent field. The
// values are those frexp and ldexp give, and nothing sets errno behind the error policy's back
// (the C library's ldexp reports ERANGE for subnormal results).
#ifndef ZORVIC_MATH_SRC_DETAIL_FLOAT_NEXT_HPP
#define ZORVIC_MATH_SRC_DETAIL_FLOAT_NEXT_HPP

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "detail/error_policy.hpp"
#include "detail/fp_format.hpp"

namespace zorvic {
namespace math {
namespace detail {

constexpr error_site float_next_not_finite{error_kind::domain, "float_next<%1%>(%1%)",
                                           "Argument must be finite, but got %1%"};
constexpr error_site float_next_overflow{error_kind::overflow, "float_next<%1%>(%1%)", nullptr};
constexpr error_site float_prior_not_finite{error_kind::domain, "float_prior<%1%>(%1%)",
                                            "Argument must be finite, but got %1%"};
constexpr error_site float_prior_overflow{error_kind::overflow, "float_prior<%1%>(%1%)", nullptr};

// The smallest positive subnormal of T when the current floating-point mode supports subnormals
// (the smallest normal halved at run time is not 0), otherwise the smallest normal value.
template <class T>
inline T smallest_step() noexcept {
  volatile T smallest_normal = std::numeric_limits<T>::min();
  const T half = smallest_normal / 2;
  return half != 0 ? std::numeric_limits<T>::denorm_min() : std::numeric_limits<T>::min();
}

template <class T>
struct neighbour_traits {
  static constexpr int digits = fp_format<T>::digits;
  // (smallest normal) * 2^(p+1): 2^-101 for float, 2^-968 for double, 2^-16317 for x87 and
  // 2^-16268 for binary128 long double. Normal values below it take the scaled step.
  static constexpr T scaled_below = std::numeric_limits<T>::min() *
                                    static_cast<T>(std::uint64_t(1) << (digits / 2)) *
                                    static_cast<T>(std::uint64_t(1) << (digits + 1 - digits / 2));
  // frexp's exponent e of a normal x is its biased exponent field minus this.
  static constexpr int frexp_offset = std::numeric_limits<T>::max_exponent - 2;

  // 2^n for n in the normal range of T.
  static T power_of_two(int n) noexcept {
    const int biased = n + frexp_offset + 1;
    if constexpr (fp_format<T>::one_word) {
      using bits_type = typename fp_format<T>::bits_type;
      return fp_format<T>::from_bits(static_cast<bits_type>(biased) << (digits - 1));
    } else {
      T result = 0;
      const std::uint64_t significand = fp_format<T>::integer_bit;
      const std::uint16_t se = static_cast<std::uint16_t>(biased);
      std::memcpy(&result, &significand, 8);
      std::memcpy(reinterpret_cast<unsigned char*>(&result) + 8, &se, 2);
      return result;
    }
  }

  // The exponent fields of the values whose neighbours are plain adjacent bit patterns: normal,
  // at or above scaled_below, below the top binade (whose upper neighbour may be the overflow).
  // There float_next(x) = x + d and float_prior(x) = x - d are the adjacent representable values.
  // (scaled_below has the exponent field p + 2, the top binade 2 * bias.)
  static bool has_adjacent_neighbours(T x) noexcept {
    const int e = fp_format<T>::biased_exponent(x);
    const bool in_range = e >= digits + 2 && e < 2 * (frexp_offset + 1);
    if constexpr (!fp_format<T>::one_word) {
      // x87: an unnormal (integer bit clear) is no number at all.
      return in_range && (fp_format<T>::bits(x).significand >> 63) != 0;
    } else {
      return in_range;
    }
  }
  // The neighbour of such an x above it (`up`) or below it: one more or one less in magnitude.
  static T adjacent(T x, bool up) noexcept {
    const bool away = up != sign_bit(x);
    if constexpr (fp_format<T>::one_word) {
      using bits_type = typename fp_format<T>::bits_type;
      const bits_type b = fp_format<T>::bits(x);
      return fp_format<T>::from_bits(static_cast<bits_type>(b + (away ? bits_type(1) : ~bits_type(0))));
    } else {
      // x87: the explicit integer bit stays set, a carry out of the significand moves the exponent.
      typename fp_format<T>::parts p = fp_format<T>::bits(x);
      const std::uint64_t top = fp_format<T>::integer_bit;
      std::uint64_t s = p.significand + (away ? std::uint64_t(1) : ~std::uint64_t(0));
      std::uint16_t se = p.sign_exponent;
      if (ZORVIC_UNLIKELY(s == 0)) {
        s = top;
        ++se;
      } else if (ZORVIC_UNLIKELY(s == top - 1)) {
        s = ~std::uint64_t(0);
        --se;
      }
      T result = 0;
      std::memcpy(&result, &s, 8);
      std::memcpy(reinterpret_cast<unsigned char*>(&result) + 8, &se, 2);
      return result;
    }
  }

  // d of the last step: 2^(e-p) with x = m * 2^e, 0.5 <= |m| < 1 (frexp's e), one less when
  // x is a power of two of the sign the step moves away from (`negative`: -2^k for float_next,
  // +2^k for float_prior), since the spacing toward zero below a power of two is half as large.
  // e comes from the exponent field (of x scaled by 2^p when x is subnormal), and 2^(e-p) is
  // formed exactly as ldexp(1, e-p) would round it: a normal or subnormal power of two, or 0
  // below half the smallest subnormal, which turns into smallest_step(). Neither step sets errno.
  static T step(T x, bool negative) noexcept {
    int e = 0;
    bool power = false;
    if (ZORVIC_LIKELY(is_normal(x))) {
      e = fp_format<T>::biased_exponent(x) - frexp_offset;
      power = fp_format<T>::fraction_zero(x);
    } else {
      const T scaled = x * power_of_two(digits);  // exact and normal
      e = fp_format<T>::biased_exponent(scaled) - frexp_offset - digits;
      power = fp_format<T>::fraction_zero(scaled);
    }
    if (power && sign_bit(x) == negative) --e;
    const int n = e - digits;
    constexpr int min_normal_exponent = std::numeric_limits<T>::min_exponent - 1;
    constexpr int min_subnormal_exponent = min_normal_exponent - digits + 1;
    if (ZORVIC_LIKELY(n >= min_normal_exponent)) return power_of_two(n);
    if (n >= min_subnormal_exponent) {
      return std::numeric_limits<T>::denorm_min() * power_of_two(n - min_subnormal_exponent);
    }
    return smallest_step<T>();
  }
};

template <class T>
inline T float_next(T x) noexcept {
  using traits = neighbour_traits<T>;
  const int c = classify(x);
  // NaN or +infinity: domain error; -infinity: the most negative finite value.
  if (ZORVIC_UNLIKELY(c == fp_nan || c == fp_infinite)) {
    if (x < 0) return -std::numeric_limits<T>::max();
    return raise_domain_error<T>(float_next_not_finite, x);
  }
  // The largest finite value: overflow, +infinity.
  if (ZORVIC_UNLIKELY(x >= std::numeric_limits<T>::max()))
    return raise_overflow_error<T>(float_next_overflow);
  // +-0: the smallest step up.
  if (x == 0) return smallest_step<T>();
  // Small normals: step at a scale where the spacing is a normal number.
  if (c == fp_normal && std::fabs(x) < traits::scaled_below && x != -std::numeric_limits<T>::min()) {
    return float_next(x * traits::power_of_two(2 * traits::digits)) *
           traits::power_of_two(-2 * traits::digits);
  }
  return x + traits::step(x, true);
}

template <class T>
inline T float_prior(T x) noexcept {
  using traits = neighbour_traits<T>;
  const int c = classify(x);
  // NaN or -infinity: domain error; +infinity: the largest finite value.
  if (ZORVIC_UNLIKELY(c == fp_nan || c == fp_infinite)) {
    if (x > 0) return std::numeric_limits<T>::max();
    return raise_domain_error<T>(float_prior_not_finite, x);
  }
  // Minus the largest finite value: negated overflow, -infinity.
  if (ZORVIC_UNLIKELY(x <= -std::numeric_limits<T>::max())) {
    return -raise_overflow_error<T>(float_prior_overflow);
  }
  // +-0: the smallest step down.
  if (x == 0) return -smallest_step<T>();
  if (c == fp_normal && std::fabs(x) < traits::scaled_below && x != std::numeric_limits<T>::min()) {
    return float_prior(x * traits::power_of_two(2 * traits::digits)) *
           traits::power_of_two(-2 * traits::digits);
  }
  return x - traits::step(x, false);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_FLOAT_NEXT_HPP
