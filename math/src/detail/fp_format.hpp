// The bit layouts of the three floating-point types and the operations that read them directly:
// classification, the sign bit and its inversion. Nothing here does floating-point arithmetic.
// This is the one description of each format: the neighbour, rounding and integral-part code
// reads the layout from here (`one_word`, `digits`, the masks), never from the processor.
//
//   type         sign   exponent field     significand                      p    min normal
//   float        b31    b23..30 (8 bits)   b0..22, hidden integer bit       24   2^-126
//   double       b63    b52..62 (11 bits)  b0..51, hidden integer bit       53   2^-1022
//   long double, by processor:
//     x86 (x87 extended, 10 bytes of a 12- or 16-byte object)
//                b79    b64..78 (15 bits)  b0..63, b63 the explicit         64   2^-16382
//                                          integer bit
//     AArch64 (IEEE binary128, 16 bytes)
//                b127   b112..126 (15 b.)  b0..111, hidden integer bit      113  2^-16382
#ifndef ZORVIC_MATH_SRC_DETAIL_FP_FORMAT_HPP
#define ZORVIC_MATH_SRC_DETAIL_FP_FORMAT_HPP

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

#include "zorvic/config.hpp"

namespace zorvic {
namespace math {
namespace detail {

// The classification codes (also those of zorvic::math::tr1::fpclassify).
enum fp_class : int { fp_zero = 0, fp_normal = 1, fp_infinite = 2, fp_nan = 3, fp_subnormal = 4 };

template <class T>
struct fp_format;

// Formats with a hidden integer bit, stored in one unsigned word (of 128 bits for binary128).
template <class T, class Bits, int Digits>
struct ieee_format {
  static constexpr bool one_word = true;
  using bits_type = Bits;
  static constexpr int digits = Digits;  // p, including the hidden bit
  static constexpr int word_bits = static_cast<int>(sizeof(Bits) * 8);
  static constexpr Bits sign_mask = Bits(1) << (word_bits - 1);
  static constexpr Bits fraction_mask = (Bits(1) << (Digits - 1)) - 1;
  static constexpr Bits exponent_mask = ~sign_mask & ~fraction_mask;
  static constexpr Bits infinity_bits = exponent_mask;
  static_assert(sizeof(T) == sizeof(Bits), "the type is stored in exactly one word");

  static Bits bits(T x) noexcept {
    Bits b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  }
  static T from_bits(Bits b) noexcept {
    T x;
    std::memcpy(&x, &b, sizeof x);
    return x;
  }
  static int classify(T x) noexcept {
    const Bits a = bits(x) & ~sign_mask;
    if (a <= fraction_mask) return a == 0 ? fp_zero : fp_subnormal;
    if (a < infinity_bits) return fp_normal;
    return a == infinity_bits ? fp_infinite : fp_nan;
  }
  static bool is_nan(T x) noexcept { return (bits(x) & ~sign_mask) > infinity_bits; }
  static bool is_inf(T x) noexcept { return (bits(x) & ~sign_mask) == infinity_bits; }
  static bool is_finite(T x) noexcept { return (bits(x) & exponent_mask) != exponent_mask; }
  static bool is_normal(T x) noexcept {
    const Bits e = bits(x) & exponent_mask;
    return e != 0 && e != exponent_mask;
  }
  static bool sign_bit(T x) noexcept { return (bits(x) & sign_mask) != 0; }
  static T flip_sign(T x) noexcept { return from_bits(bits(x) ^ sign_mask); }
  // The biased exponent field (0 for zeros and subnormals).
  static int biased_exponent(T x) noexcept {
    return static_cast<int>((bits(x) & exponent_mask) >> (Digits - 1));
  }
  static bool fraction_zero(T x) noexcept { return (bits(x) & fraction_mask) == 0; }
};

template <>
struct fp_format<float> : ieee_format<float, std::uint32_t, 24> {};
template <>
struct fp_format<double> : ieee_format<double, std::uint64_t, 53> {};

#if LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384
// IEEE binary128 (AArch64): the layout of float and double, widened; the compilers' unsigned
// __int128 holds it in one word.
static_assert(sizeof(long double) == 16, "binary128 fills its 16-byte object");
template <>
struct fp_format<long double> : ieee_format<long double, unsigned __int128, 113> {};

#elif LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// The x87 extended format: 64 significand bits with an explicit integer bit, then a 16-bit word
// of sign and exponent; the rest of the object (6 bytes on x86_64, 2 on i386) is padding.
template <>
struct fp_format<long double> {
  static constexpr bool one_word = false;
  static constexpr int digits = 64;
  static constexpr std::uint64_t integer_bit = std::uint64_t(1) << 63;
  static constexpr std::uint16_t exponent_mask = 0x7fff;
  struct parts {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
  };

  static parts bits(long double x) noexcept {
    parts p;
    std::memcpy(&p.significand, &x, 8);
    std::memcpy(&p.sign_exponent, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
    return p;
  }
  // Classification follows what the processor does with the encoding: the integer bit must
  // agree with the exponent field, otherwise (unnormal, pseudo-infinity, pseudo-NaN) the value
  // is an invalid operand and behaves as a NaN; a pseudo-denormal (exponent 0, integer bit set)
  // is read as the normal number of the same magnitude.
  static int classify(long double x) noexcept {
    const parts p = bits(x);
    const unsigned e = p.sign_exponent & exponent_mask;
    if (e == 0) {
      if (p.significand == 0) return fp_zero;
      return (p.significand & integer_bit) != 0 ? fp_normal : fp_subnormal;
    }
    if ((p.significand & integer_bit) == 0) return fp_nan;
    if (e != exponent_mask) return fp_normal;
    return (p.significand & ~integer_bit) == 0 ? fp_infinite : fp_nan;
  }
  static bool is_nan(long double x) noexcept { return classify(x) == fp_nan; }
  static bool is_inf(long double x) noexcept { return classify(x) == fp_infinite; }
  static bool is_finite(long double x) noexcept {
    const int c = classify(x);
    return c != fp_nan && c != fp_infinite;
  }
  static bool is_normal(long double x) noexcept { return classify(x) == fp_normal; }
  static bool sign_bit(long double x) noexcept { return (bits(x).sign_exponent & 0x8000u) != 0; }
  static long double flip_sign(long double x) noexcept {
    unsigned char* top = reinterpret_cast<unsigned char*>(&x) + 9;
    *top = static_cast<unsigned char>(*top ^ 0x80u);
    return x;
  }
  // A pseudo-denormal has the magnitude of exponent field 1.
  static int biased_exponent(long double x) noexcept {
    const parts p = bits(x);
    const int e = p.sign_exponent & exponent_mask;
    return e == 0 && (p.significand & integer_bit) != 0 ? 1 : e;
  }
  static bool fraction_zero(long double x) noexcept { return (bits(x).significand & ~integer_bit) == 0; }
};

#else
#  error "long double is neither the x87 extended format nor IEEE binary128"
#endif

template <class T>
inline int classify(T x) noexcept {
  return fp_format<T>::classify(x);
}
template <class T>
inline bool is_nan(T x) noexcept {
  return fp_format<T>::is_nan(x);
}
template <class T>
inline bool is_inf(T x) noexcept {
  return fp_format<T>::is_inf(x);
}
template <class T>
inline bool is_finite(T x) noexcept {
  return fp_format<T>::is_finite(x);
}
template <class T>
inline bool is_normal(T x) noexcept {
  return fp_format<T>::is_normal(x);
}
template <class T>
inline bool sign_bit(T x) noexcept {
  return fp_format<T>::sign_bit(x);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_FP_FORMAT_HPP
