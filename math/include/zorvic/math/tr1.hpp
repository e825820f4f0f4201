// Classification templates of the mathematics libraries. Each library exports the six templates
// instantiated for its own precision only: zorvic_math_c99f for float, zorvic_math_c99 for double,
// zorvic_math_c99l for long double. They read the bit pattern, never do arithmetic, and never fail.
//
// long double is the x87 80-bit extended format; encodings the processor rejects as invalid
// operands (unnormals, pseudo-infinities, pseudo-NaNs) classify as NaN, pseudo-denormals as normal.
#ifndef ZORVIC_MATH_TR1_HPP
#define ZORVIC_MATH_TR1_HPP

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
