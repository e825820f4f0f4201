/* The C99 functions of the mathematics libraries, with C linkage, usable from C and C++.

   Link zorvic_math_c99 for the double functions (no suffix), zorvic_math_c99f for the float
   functions (suffix f) and zorvic_math_c99l for the long double functions (suffix l).

   Error reporting is errno only: a failing call sets errno (EDOM or ERANGE) and returns a fixed
   value; nothing is thrown or printed, and errno is never cleared or set by a call that succeeds.
     domain and pole errors      EDOM    quiet NaN
     overflow                    ERANGE  +infinity (-infinity at a negative pole or limit)
     underflow                   ERANGE  +0
     denormal result             ERANGE  the subnormal value itself
     rounding, floating result   ERANGE  largest finite value if x > 0, otherwise its negation
     rounding, integer result    ERANGE  largest value of the type if x > 0, otherwise the smallest
   round and trunc fail on NaN and infinities; lround and llround when the rounded value lies
   outside long or long long (long is 64 bits on x86_64 and AArch64, 32 bits on i386); nextafter
   and nexttoward with EDOM for a NaN x and ERANGE when stepping past the largest finite value.

   long double on x86_64 and i386 is the x87 80-bit extended format (64-bit significand with an
   explicit integer bit, exponent range of 2^-16382 .. 2^16383). Classification, copysignl,
   fmaxl, fminl, roundl, truncl, lroundl, llroundl, nextafterl and nexttowardl work on that real
   format: nextafterl(1.0L, 2.0L) is 1 + 2^-63. Encodings the processor rejects as invalid
   operands (unnormals, pseudo-infinities, pseudo-NaNs) classify as NaN, pseudo-denormals as
   normal. The special functions of zorvic_math_c99l (acoshl, asinhl, atanhl, cbrtl, erfl, erfcl,
   expm1l, hypotl, lgammal, log1pl, tgammal) evaluate in double and return exactly the double
   library's results and errno, converted to long double.

   long double on AArch64 is IEEE binary128 (113-bit significand with a hidden integer bit, the
   same exponent range, every encoding canonical): the same functions work on that format there,
   nextafterl(1.0L, 2.0L) is 1 + 2^-112, and the special functions evaluate in double as above.

   nexttoward compares x and y as long double and steps by one unit of x's own type. */
#ifndef ZORVIC_MATH_C99_H
#define ZORVIC_MATH_C99_H

#include "zorvic/math/config.hpp"

#ifdef __cplusplus
extern "C" {
#endif

/* double: zorvic_math_c99 */
ZORVIC_MATH_DECL double zorvic_acosh(double x);
ZORVIC_MATH_DECL double zorvic_asinh(double x);
ZORVIC_MATH_DECL double zorvic_atanh(double x);
ZORVIC_MATH_DECL double zorvic_cbrt(double x);
ZORVIC_MATH_DECL double zorvic_copysign(double x, double y);
ZORVIC_MATH_DECL double zorvic_erf(double x);
ZORVIC_MATH_DECL double zorvic_erfc(double x);
ZORVIC_MATH_DECL double zorvic_expm1(double x);
ZORVIC_MATH_DECL double zorvic_fmax(double x, double y);
ZORVIC_MATH_DECL double zorvic_fmin(double x, double y);
ZORVIC_MATH_DECL double zorvic_hypot(double x, double y);
ZORVIC_MATH_DECL double zorvic_lgamma(double x);
ZORVIC_MATH_DECL long long zorvic_llround(double x);
ZORVIC_MATH_DECL double zorvic_log1p(double x);
ZORVIC_MATH_DECL long zorvic_lround(double x);
ZORVIC_MATH_DECL double zorvic_nextafter(double x, double y);
ZORVIC_MATH_DECL double zorvic_nexttoward(double x, long double y);
ZORVIC_MATH_DECL double zorvic_round(double x);
ZORVIC_MATH_DECL double zorvic_tgamma(double x);
ZORVIC_MATH_DECL double zorvic_trunc(double x);

/* float: zorvic_math_c99f */
ZORVIC_MATH_DECL float zorvic_acoshf(float x);
ZORVIC_MATH_DECL float zorvic_asinhf(float x);
ZORVIC_MATH_DECL float zorvic_atanhf(float x);
ZORVIC_MATH_DECL float zorvic_cbrtf(float x);
ZORVIC_MATH_DECL float zorvic_copysignf(float x, float y);
ZORVIC_MATH_DECL float zorvic_erff(float x);
ZORVIC_MATH_DECL float zorvic_erfcf(float x);
ZORVIC_MATH_DECL float zorvic_expm1f(float x);
ZORVIC_MATH_DECL float zorvic_fmaxf(float x, float y);
ZORVIC_MATH_DECL float zorvic_fminf(float x, float y);
ZORVIC_MATH_DECL float zorvic_hypotf(float x, float y);
ZORVIC_MATH_DECL float zorvic_lgammaf(float x);
ZORVIC_MATH_DECL long long zorvic_llroundf(float x);
ZORVIC_MATH_DECL float zorvic_log1pf(float x);
ZORVIC_MATH_DECL long zorvic_lroundf(float x);
ZORVIC_MATH_DECL float zorvic_nextafterf(float x, float y);
ZORVIC_MATH_DECL float zorvic_nexttowardf(float x, long double y);
ZORVIC_MATH_DECL float zorvic_roundf(float x);
ZORVIC_MATH_DECL float zorvic_tgammaf(float x);
ZORVIC_MATH_DECL float zorvic_truncf(float x);

/* long double: zorvic_math_c99l */
ZORVIC_MATH_DECL long double zorvic_acoshl(long double x);
ZORVIC_MATH_DECL long double zorvic_asinhl(long double x);
ZORVIC_MATH_DECL long double zorvic_atanhl(long double x);
ZORVIC_MATH_DECL long double zorvic_cbrtl(long double x);
ZORVIC_MATH_DECL long double zorvic_copysignl(long double x, long double y);
ZORVIC_MATH_DECL long double zorvic_erfl(long double x);
ZORVIC_MATH_DECL long double zorvic_erfcl(long double x);
ZORVIC_MATH_DECL long double zorvic_expm1l(long double x);
ZORVIC_MATH_DECL long double zorvic_fmaxl(long double x, long double y);
ZORVIC_MATH_DECL long double zorvic_fminl(long double x, long double y);
ZORVIC_MATH_DECL long double zorvic_hypotl(long double x, long double y);
ZORVIC_MATH_DECL long double zorvic_lgammal(long double x);
ZORVIC_MATH_DECL long long zorvic_llroundl(long double x);
ZORVIC_MATH_DECL long double zorvic_log1pl(long double x);
ZORVIC_MATH_DECL long zorvic_lroundl(long double x);
ZORVIC_MATH_DECL long double zorvic_nextafterl(long double x, long double y);
ZORVIC_MATH_DECL long double zorvic_nexttowardl(long double x, long double y);
ZORVIC_MATH_DECL long double zorvic_roundl(long double x);
ZORVIC_MATH_DECL long double zorvic_tgammal(long double x);
ZORVIC_MATH_DECL long double zorvic_truncl(long double x);

#ifdef __cplusplus
}
#endif

#endif /* ZORVIC_MATH_C99_H */
