// Exact truncation and rounding of finite values, the cores of trunc, round, lround and llround.
// They give the values of the floor/ceil formulations in trunc.hpp and round.hpp for every finite
// argument, without calls into the C library and without data-dependent branches. One of three
// ways, by the format (fp_format.hpp):
//   float, double   below 2^(p-1) the value is truncated by the processor's integer conversion
//                   (exact, |x| < 2^63); from 2^(p-1) up every value of the type is an integer
//   x87 long double the 64-bit significand is shifted as an integer: no x87 control-word
//                   changes, the same result in every rounding mode
//   binary128       below 2^(p-1) = 2^112 the fraction bits under the binary point are cleared
//                   in the bits (a rounding carry out of the fraction moves the exponent, as the
//                   layout is made for): exact in every rounding mode, and no 128-bit integer
//                   conversion of the soft-float runtime
// Arguments must be finite (callers test that first).
#ifndef ZORVIC_MATH_SRC_DETAIL_INTEGRAL_HPP
#define ZORVIC_MATH_SRC_DETAIL_INTEGRAL_HPP

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "detail/fp_format.hpp"

namespace zorvic {
namespace math {
namespace detail {

// A finite value split into sign and an integral magnitude; `exact` is false when the magnitude
// does not fit 64 bits (then |x| >= 2^64 and x is an integer of its type).
struct integral_magnitude {
  bool negative;
  bool exact;
  std::uint64_t magnitude;
};

enum class integral_kind { conversion, significand, bits };

template <class T>
constexpr integral_kind integral_kind_of() noexcept {
  if (!fp_format<T>::one_word) return integral_kind::significand;  // x87
  return fp_format<T>::digits <= 64 ? integral_kind::conversion : integral_kind::bits;
}

template <class T, integral_kind = integral_kind_of<T>()>
struct integral_ops;

// float, double: the processor's conversion.
template <class T>
struct integral_ops<T, integral_kind::conversion> {
  static constexpr int digits = fp_format<T>::digits;
  // Integers of magnitude below 2^(p-1) fit this type.
  using int_type = typename std::conditional<(digits <= 32), std::int32_t, std::int64_t>::type;
  using F = fp_format<T>;
  // The bits of 2^(p-1): from here on every value of T is an integer.
  static constexpr typename F::bits_type all_integral_bits =
      typename F::bits_type(F::digits - 1 + std::numeric_limits<T>::max_exponent - 1) << (F::digits - 1);

  // |x| < 2^(p-1), read from the bits; false for infinities and NaNs.
  static bool small(T x) noexcept { return (F::bits(x) & ~F::sign_mask) < all_integral_bits; }

  // For small x: trunc(x) as an integer.
  static int_type truncated(T x) noexcept { return static_cast<int_type>(x); }

  // For small x: round(x) as an integer. t = trunc(x) and f = |x - t| (exact: t is 0 or within
  // a factor of two of x); one step away from zero when f >= 0.5. Branch-free.
  static int_type rounded(T x) noexcept {
    const int_type t = static_cast<int_type>(x);
    const bool up = std::fabs(x - static_cast<T>(t)) >= T(0.5);
    const int_type away = F::sign_bit(x) ? int_type(-1) : int_type(1);
    return t + (up ? away : int_type(0));
  }

  // Toward zero; a zero result has the sign of x (trunc(-0.5) = -0).
  static T truncate(T x) noexcept {
    if (!small(x)) return x;
    // The sign of x onto the truncated magnitude (the compiler's inline copysign: two vector
    // logic operations, no call).
    return std::copysign(static_cast<T>(truncated(x)), x);
  }

  // To nearest, halves away from zero; a zero result is +0.
  static T round(T x) noexcept {
    if (!small(x)) return x;
    return static_cast<T>(rounded(x));
  }
};

// x87 long double: the significand as an integer.
template <class T>
struct integral_ops<T, integral_kind::significand> {
  using F = fp_format<T>;
  static constexpr int bias = 16383;

  // |x| < 2^63 and x a number (the integer bit agrees with a nonzero exponent field).
  static bool small(T x) noexcept {
    const typename F::parts p = F::bits(x);
    const int e = p.sign_exponent & F::exponent_mask;
    return e < bias + 63 && (e == 0 || (p.significand & F::integer_bit) != 0);
  }

  // |x| = significand * 2^(e - bias - 63). Below 2^63 the integral part is significand >> shift
  // with shift = bias + 63 - e in 1..64.
  static integral_magnitude truncated(T x) noexcept {
    const typename F::parts p = F::bits(x);
    const int e = F::biased_exponent(x);
    const bool negative = (p.sign_exponent & 0x8000u) != 0;
    if (e < bias) return {negative, true, 0};  // |x| < 1
    const int shift = bias + 63 - e;
    if (shift <= 0) return {negative, shift == 0, p.significand};
    return {negative, true, p.significand >> shift};
  }

  // floor(|x| + 0.5) as an integer: v = significand >> (shift - 1) holds the integral part and the
  // first fraction bit; (v >> 1) + (v & 1) adds the half without overflowing.
  static integral_magnitude rounded(T x) noexcept {
    const typename F::parts p = F::bits(x);
    const int e = F::biased_exponent(x);
    const bool negative = (p.sign_exponent & 0x8000u) != 0;
    if (e < bias - 1) return {negative, true, 0};  // |x| < 0.5
    const int shift = bias + 63 - e;
    if (shift <= 0) return {negative, shift == 0, p.significand};
    const std::uint64_t v = p.significand >> (shift - 1);
    return {negative, true, (v >> 1) + (v & 1)};
  }

  static T truncate(T x) noexcept {
    const integral_magnitude m = truncated(x);
    if (m.magnitude >= (std::uint64_t(1) << 63) || !m.exact) return x;  // already an integer
    const T t = static_cast<T>(static_cast<std::int64_t>(m.magnitude));
    return m.negative ? -t : t;
  }

  // A zero result is +0.
  static T round(T x) noexcept {
    const integral_magnitude m = rounded(x);
    if (!m.exact) return x;
    const T r = static_cast<T>(m.magnitude);
    return m.negative && m.magnitude != 0 ? -r : r;
  }
};

// binary128: the bits. |x| = 1.f * 2^e for a normal x; the fraction bit k is worth 2^(e-(p-1)+k),
// so for 0 <= e < p-1 the bits below the binary point are fraction_mask >> e and the bit worth
// one half is 2^(p-2) >> e.
template <class T>
struct integral_ops<T, integral_kind::bits> {
  using F = fp_format<T>;
  using bits_type = typename F::bits_type;
  static constexpr int p = F::digits;
  static constexpr int bias = std::numeric_limits<T>::max_exponent - 1;
  // The bits of 2^(p-1): from here on every value of T is an integer.
  static constexpr bits_type all_integral_bits = bits_type(p - 1 + bias) << (p - 1);
  static constexpr bits_type one_bits = bits_type(bias) << (p - 1);

  // |x| < 2^(p-1), read from the bits; false for infinities and NaNs.
  static bool small(T x) noexcept { return (F::bits(x) & ~F::sign_mask) < all_integral_bits; }

  // e of |x| = 1.f * 2^e; below 0 for |x| < 1, subnormals and zeros included.
  static int exponent(bits_type b) noexcept {
    return static_cast<int>((b & F::exponent_mask) >> (p - 1)) - bias;
  }

  // Toward zero; a zero result has the sign of x.
  static T truncate(T x) noexcept {
    if (!small(x)) return x;
    const bits_type b = F::bits(x);
    const int e = exponent(b);
    if (e < 0) return F::from_bits(b & F::sign_mask);  // |x| < 1: +-0
    return F::from_bits(b & ~(F::fraction_mask >> e));
  }

  // To nearest, halves away from zero; a zero result is +0.
  static T round(T x) noexcept {
    if (!small(x)) return x;
    const bits_type b = F::bits(x);
    const int e = exponent(b);
    if (e < -1) return T(0);                                          // |x| < 0.5
    if (e == -1) return F::from_bits((b & F::sign_mask) | one_bits);  // 0.5 <= |x| < 1: +-1
    const bits_type half = (bits_type(1) << (p - 2)) >> e;
    return F::from_bits((b + half) & ~(F::fraction_mask >> e));
  }

  // round(|x|) as an integer; `exact` is false when it does not fit 64 bits.
  static integral_magnitude rounded(T x) noexcept {
    const bool negative = F::sign_bit(x);
    const bits_type r = F::bits(round(x)) & ~F::sign_mask;
    if (r == 0) return {negative, true, 0};
    const int e = exponent(r);
    if (e >= 64) return {negative, false, 0};
    const bits_type significand = (r & F::fraction_mask) | (F::fraction_mask + 1);
    return {negative, true, static_cast<std::uint64_t>(significand >> (p - 1 - e))};
  }
};

template <class T>
inline T truncate_finite(T x) noexcept {
  return integral_ops<T>::truncate(x);
}

template <class T>
inline T round_finite(T x) noexcept {
  return integral_ops<T>::round(x);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_INTEGRAL_HPP
