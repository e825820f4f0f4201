// C99 mathematics: classification, rounding, neighbours, the special functions and the errno-only
// error policy, in the three precisions (long double is the x87 extended format).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "zorvic/math/c99.h"
#include "zorvic/math/c99.hpp"
#include "zorvic/math/tr1.hpp"

void tour_math() {
  namespace tr1 = zorvic::math::tr1;
  // 1e-310 lies below the smallest normal double, about 2.2e-308, so it is subnormal. The tr1
  // class values are the library's own, hence the conversion before the comparison with FP_ZERO.
  std::cout << "fpclassify(-0.0) = " << tr1::fpclassify(-0.0) << ", of 1e-310 = " << tr1::fpclassify(1e-310)
            << ", signbit(-0.0f) = " << tr1::signbit(-0.0f) << "; as the C library's value, fpclassify(-0.0) "
            << (tr1::to_c_fp_class(tr1::fpclassify(-0.0)) == FP_ZERO ? "is" : "is not") << " FP_ZERO\n";
  // gamma(5) is 4! = 24.
  std::cout << "C++ overloads: tgamma(0.5f) = " << zorvic::math::tgamma(0.5f)
            << " (float), tgamma(5) = " << zorvic::math::tgamma(5) << " (int computes in double)\n";
  // Halves round away from zero, giving 3 and -3, and trunc(-0.5) is a negative zero.
  std::cout << "round(2.5) = " << zorvic_round(2.5) << ", round(-2.5) = " << zorvic_round(-2.5)
            << ", trunc(-0.5) = " << zorvic_trunc(-0.5) << ", lroundf(7.5f) = " << zorvic_lroundf(7.5f)
            << '\n';

  char text[160];
  // Hexadecimal output shows the last bit exactly: the neighbours of 1 are 1 + 2^-52 in double and
  // 1 + 2^-23 in float, which widens to double without loss.
  std::snprintf(text, sizeof text, "nextafter(1, 2) = %a, nextafterf(1, 2) = %a, nextafterl(1, 2) = %La\n",
                zorvic_nextafter(1.0, 2.0), static_cast<double>(zorvic_nextafterf(1.0f, 2.0f)),
                zorvic_nextafterl(1.0L, 2.0L));
  std::cout << text;
  // fmax treats a NaN as a missing operand and gives 2; copysign reads the sign bit, so -0.0 makes
  // the result -3.
  std::cout << "fmax(NaN, 2) = " << zorvic_fmax(std::nan(""), 2.0)
            << ", copysign(3, -0.0) = " << zorvic_copysign(3.0, -0.0) << '\n';

  // Failures set errno and return a fixed value; nothing is thrown.
  errno = 0;
  // 2^63 is exact as a double but one more than the largest long long.
  const long long big = zorvic_llround(9223372036854775808.0);
  std::cout << "llround(2^63) = " << big << " with errno " << (errno == ERANGE ? "ERANGE" : "?") << '\n';
  // Cleared before each call, because a success need not reset errno and an old value would pass
  // for a new failure.
  errno = 0;
  const double below_nan = zorvic_nextafter(std::nan(""), 1.0);
  std::cout << "nextafter(NaN, 1) = " << below_nan << " with errno " << (errno == EDOM ? "EDOM" : "?")
            << '\n';
  errno = 0;
  const double r = zorvic_round(HUGE_VAL);
  std::cout << "round(inf) = " << r << " (the largest double) with errno "
            << (errno == ERANGE ? "ERANGE" : "?") << '\n';

  // The special functions: computed in double, narrowed to the result type with errno.
  std::snprintf(text, sizeof text, "tgamma(0.5) = %.17g, lgamma(100) = %.17g, erf(1.25) = %.17g\n",
                zorvic_tgamma(0.5), zorvic_lgamma(100.0), zorvic_erf(1.25));
  std::cout << text;
  std::snprintf(text, sizeof text, "expm1(1e-10) = %.17g, log1p(-0.5) = %.17g, cbrt(-8) = %.17g\n",
                zorvic_expm1(1e-10), zorvic_log1p(-0.5), zorvic_cbrt(-8.0));
  std::cout << text;
  std::snprintf(text, sizeof text,
                "hypot(3, 4) = %g, acosh(2) = %.17g, asinh(1) = %.17g, atanh(0.5) = %.17g\n",
                zorvic_hypot(3.0, 4.0), zorvic_acosh(2.0), zorvic_asinh(1.0), zorvic_atanh(0.5));
  std::cout << text;
  const auto report = [](const char* what, double value) {
    // Copied first, since the output below may change errno. The argument is computed before the
    // body starts, so this sees what the tested function left.
    const int e = errno;
    std::cout << what << " = " << value << " with errno "
              << (e == ERANGE ? "ERANGE"
                  : e == EDOM ? "EDOM"
                  : e == 0    ? "untouched"
                              : "?")
              << '\n';
  };
  errno = 0;
  // A pole of the gamma function.
  report("tgamma(-2)", zorvic_tgamma(-2.0));
  errno = 0;
  // 35! is about 1e40: it fits in a double but exceeds the largest float, about 3.4e38.
  report("tgammaf(36)", zorvic_tgammaf(36.0f));
  errno = 0;
  // About 5e-319, still representable as a subnormal double.
  report("erfc(27) (subnormal)", zorvic_erfc(27.0));
  errno = 0;
  // About 1.4e-54, below even the smallest subnormal float, about 1.4e-45.
  report("erfcf(11) (lost in float)", zorvic_erfcf(11.0f));
  errno = 0;
  // The largest double below 1; the true result is still finite, about 18.7.
  report("atanh(1 - 2^-53)", zorvic_atanh(1 - 0x1p-53));
  errno = 0;
  report("atanh(1)", zorvic_atanh(1.0));
}
