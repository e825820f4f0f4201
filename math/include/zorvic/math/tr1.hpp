// Classification templates of the mathematics libraries. Each library exports the six templates
// instantiated for its own precision only, so a call compiles for any type but links only with
// the library of its precision:
//
//   tr1::fpclassify(1.0f)   float         link zorvic_math_c99f
//   tr1::fpclassify(1.0)    double        link zorvic_math_c99
//   tr1::fpclassify(1.0L)   long double   link zorvic_math_c99l
//
// (any other type links with none). They read the bit pattern, never do arithmetic, and never
// fail.
//
// The codes of fpclassify are this library's own, not the C library's FP_* values: fp_zero is 0,
// which is glibc's FP_NAN, so tr1::fpclassify(0.0) == FP_NAN holds. Compare with the fp_* names,
// or convert with to_c_fp_class().
//
// long double is the x87 80-bit extended format on x86, where encodings the processor rejects as
// invalid operands (unnormals, pseudo-infinities, pseudo-NaNs) classify as NaN, pseudo-denormals
// as normal; on AArch64 it is IEEE binary128, whose encodings are all canonical.
#ifndef ZORVIC_MATH_TR1_HPP
#define ZORVIC_MATH_TR1_HPP

#include <cmath>

#include "zorvic/math/config.hpp"

namespace zorvic {
namespace math {
namespace tr1 {

// The codes fpclassify returns.
constexpr int fp_zero = 0;       // exponent field 0, fraction 0
constexpr int fp_normal = 1;     // exponent field neither 0 nor all ones
constexpr int fp_infinite = 2;   // exponent field all ones, fraction 0
constexpr int fp_nan = 3;        // exponent field all ones, fraction not 0
constexpr int fp_subnormal = 4;  // exponent field 0, fraction not 0

// The C library's value (FP_ZERO, FP_NORMAL, FP_INFINITE, FP_NAN, FP_SUBNORMAL of <cmath>) of a
// code of fpclassify; -1 for anything that is not one of the five codes.
constexpr int to_c_fp_class(int code) noexcept {
  switch (code) {
    case fp_zero:
      return FP_ZERO;
    case fp_normal:
      return FP_NORMAL;
    case fp_infinite:
      return FP_INFINITE;
    case fp_nan:
      return FP_NAN;
    case fp_subnormal:
      return FP_SUBNORMAL;
    default:
      return -1;
  }
}

template <class T>
ZORVIC_MATH_DECL int fpclassify(T x);
template <class T>
ZORVIC_MATH_DECL bool isfinite(T x);
template <class T>
ZORVIC_MATH_DECL bool isinf(T x);
template <class T>
ZORVIC_MATH_DECL bool isnan(T x);
template <class T>
ZORVIC_MATH_DECL bool isnormal(T x);
// True for -0 and for NaNs with the sign bit set.
template <class T>
ZORVIC_MATH_DECL bool signbit(T x);

}  // namespace tr1
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_TR1_HPP
