// Accuracy of the special functions against MPFR, the correctly rounded reference, next to the
// C library's functions on the same arguments. For each function and precision: random arguments
// spread over the function's domain (log-uniform magnitudes, both signs) plus the edge cases,
// the maximum and mean error in units in the last place, and a recorded bound per function that
// the maximum must not exceed. The bounds are what the algorithms achieve over 10^6 arguments,
// with a margin of about a fifth for other builds (i386 has other exp, log and pow). Two are large
// by construction: erfc passes z*z rounded to double to exp, so its error grows with z^2 (about
// 490 ulps near z = 26), and lgamma subtracts nearly equal logarithms next to its zeros on the
// negative axis (about 4300 ulps near -2.747). Float results are evaluated in double and rounded
// once, so they stay within half an ulp plus the double error (hypot alone computes in float).
//
// The long double library evaluates in double: it is measured on the double arguments, must
// return exactly the double library's results, and its error is given in units of the double
// format (53 bits); the C library's long double functions are given in long double units.
//
// ZORVIC_ACCURACY_SAMPLES overrides the number of random arguments; each run prints one table
// row per function and precision (lines starting with "| ").
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "special_functions/gamma_tables.hpp"
#include "zorvic/config.hpp"
#include "zorvic/math/c99.h"

namespace {

#if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
constexpr long default_samples = 40000;
#else
constexpr long default_samples = 1000000;
#endif

long samples() {
  if (const char* s = std::getenv("ZORVIC_ACCURACY_SAMPLES")) return std::atol(s);
  return default_samples;
}

struct arg {
  double x;
  double y;  // second argument of hypot
};

// Arguments that are not measured in ulps: the exact result is below the smallest normal value
// (the underflow range, where a result of at most that magnitude is acceptable and these
// libraries report ERANGE), or the argument is a pole that the libraries report as a domain
// error with NaN where the reference has an infinity.
constexpr double underflow_range = -1;
constexpr double pole = -2;

using mpfr_unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

int mpfr_lgamma_abs(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) {
  int sign;
  return mpfr_lgamma(r, &sign, x, rnd);
}

// The argument generators: `single` asks for arguments in the float range.
using generator = std::function<arg(std::mt19937_64&, bool single)>;

double uniform(std::mt19937_64& g, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(g);
}
double log_uniform(std::mt19937_64& g, double lo_exp, double hi_exp) {
  return std::exp2(uniform(g, lo_exp, hi_exp));
}
double random_sign(std::mt19937_64& g) { return (g() & 1) ? -1.0 : 1.0; }

// |x| = 2^u for u uniform in [lo, hi], either sign.
generator symmetric(double lo, double hi, double lo_f, double hi_f) {
  return [=](std::mt19937_64& g, bool single) {
    return arg{random_sign(g) * log_uniform(g, single ? lo_f : lo, single ? hi_f : hi), 0};
  };
}

struct function_case {
  const char* name;
  double (*zorvic_d)(double);
  float (*zorvic_f)(float);
  long double (*zorvic_l)(long double);
  double (*libc_d)(double);
  float (*libc_f)(float);
  long double (*libc_l)(long double);
  mpfr_unary reference;
  generator domain;
  std::vector<double> edges;
  double bound_double;  // maximum error allowed, ulps of double (also the long double library)
  double bound_float;   // maximum error allowed, ulps of float
};

// hypot is the one binary function: its row carries these placeholders in the unary slots and
// the loops call the hypot functions directly.
double hyp_d(double x) { return x; }

struct error_stats {
  double max = 0;
  double sum = 0;
  long count = 0;
  long underflows = 0;
  long poles = 0;
  double worst_x = 0;
  double worst_y = 0;
  void add(double e, const arg& a) {
    if (e == underflow_range) {
      ++underflows;
      return;
    }
    if (e == pole) {
      ++poles;
      return;
    }
    sum += e;
    ++count;
    if (!(e <= max)) {
      max = e;
      worst_x = a.x;
      worst_y = a.y;
    }
  }
  double mean() const { return count ? sum / count : 0; }
};

// The error of v against the exact value `exact`, in units in the last place of a format with
// `digits` significand bits and smallest normal exponent `min_exp` (the spacing is fixed below
// it), or one of the markers above.
double ulp_error(long double v, mpfr_srcptr exact, int digits, int min_exp, long double max_finite) {
  if (mpfr_nan_p(exact)) return std::isnan(v) ? 0 : std::numeric_limits<double>::infinity();
  if (mpfr_inf_p(exact)) {
    if (std::isnan(v)) return pole;
    return std::isinf(v) && (v < 0) == (mpfr_sgn(exact) < 0) ? 0 : std::numeric_limits<double>::infinity();
  }
  if (std::isnan(v)) return std::numeric_limits<double>::infinity();
  if (std::isinf(v)) {
    // Right when the exact value is beyond the largest finite value.
    mpfr_t m;
    mpfr_init2(m, 128);
    mpfr_set_ld(m, max_finite, MPFR_RNDN);
    const bool beyond = mpfr_cmpabs(exact, m) > 0 && (v < 0) == (mpfr_sgn(exact) < 0);
    mpfr_clear(m);
    return beyond ? 0 : std::numeric_limits<double>::infinity();
  }
  const long e = mpfr_zero_p(exact) ? min_exp - 1 : mpfr_get_exp(exact);  // exact = m 2^e, 0.5 <= |m| < 1
  if (e < min_exp) {
    // Exact result below the smallest normal 2^(min_exp - 1): the underflow range, if v is too.
    if (std::fabs(v) <= std::ldexp(1.0L, min_exp - 1)) return underflow_range;
  }
  mpfr_t d;
  mpfr_init2(d, 160);
  mpfr_set_ld(d, v, MPFR_RNDN);
  mpfr_sub(d, d, exact, MPFR_RNDN);
  mpfr_mul_2si(d, d, digits - (e < min_exp ? min_exp : e), MPFR_RNDN);
  const double r = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clear(d);
  return r;
}

double ulp_double(long double v, mpfr_srcptr exact) {
  return ulp_error(v, exact, 53, -1021, std::numeric_limits<double>::max());
}
double ulp_float(long double v, mpfr_srcptr exact) {
  return ulp_error(v, exact, 24, -125, std::numeric_limits<float>::max());
}
// long double is the x87 extended format (64 bits) on x86 and IEEE binary128 (113) on AArch64.
constexpr int long_double_digits = std::numeric_limits<long double>::digits;
double ulp_long_double(long double v, mpfr_srcptr exact) {
  return ulp_error(v, exact, long_double_digits, std::numeric_limits<long double>::min_exponent,
                   std::numeric_limits<long double>::max());
}
// The reference carries 8 bits more than the widest result it judges.
constexpr mpfr_prec_t reference_bits = long_double_digits + 8;
const std::string long_double_units = std::to_string(long_double_digits) + "b";

// One table row: function, precision, our max and mean, the C library's max and mean and the
// width of the units they are in, the bound.
void print_row(const char* name, const char* precision, const error_stats& ours, const error_stats& libc,
               const char* libc_units, double bound) {
  std::printf(
      "| %-6s | %-11s | %9.3f | %7.4f | %9.3f | %7.4f | %-4s | %7.2f | %ld measured, %ld in the"
      " underflow range, %ld poles; worst at %a %a\n",
      name, precision, ours.max, ours.mean(), libc.max, libc.mean(), libc_units, bound, ours.count,
      ours.underflows, ours.poles, ours.worst_x, ours.worst_y);
  std::fflush(stdout);
}

// Double arguments: the double library, the long double library (bit-identical to double) and
// the C library's double and long double functions.
void check_double(const function_case& fc) {
  const bool binary = fc.zorvic_d == &hyp_d;
  std::mt19937_64 gen(0x5eed0000u + static_cast<unsigned>(std::strlen(fc.name)) * 131u +
                      static_cast<unsigned>(fc.name[0]));
  std::vector<arg> args;
  for (double e : fc.edges) args.push_back({e, binary ? e * 0.75 : 0});
  const long n = samples();
  for (long i = 0; i < n; ++i) args.push_back(fc.domain(gen, false));

  mpfr_t x, y, r;
  mpfr_inits2(reference_bits, x, y, r, static_cast<mpfr_ptr>(nullptr));
  error_stats ours, libc, libc_l;
  long mismatches = 0;
  for (const arg& a : args) {
    mpfr_set_d(x, a.x, MPFR_RNDN);
    double v, w;
    long double vl, wl;
    if (binary) {
      mpfr_set_d(y, a.y, MPFR_RNDN);
      mpfr_hypot(r, x, y, MPFR_RNDN);
      v = zorvic_hypot(a.x, a.y);
      vl = zorvic_hypotl(a.x, a.y);
      w = std::hypot(a.x, a.y);
      wl = std::hypot(static_cast<long double>(a.x), static_cast<long double>(a.y));
    } else {
      fc.reference(r, x, MPFR_RNDN);
      v = fc.zorvic_d(a.x);
      vl = fc.zorvic_l(a.x);
      w = fc.libc_d(a.x);
      wl = fc.libc_l(a.x);
    }
    if (!(vl == static_cast<long double>(v) || (std::isnan(vl) && std::isnan(v)))) ++mismatches;
    ours.add(ulp_double(v, r), a);
    libc.add(ulp_double(w, r), a);
    libc_l.add(ulp_long_double(wl, r), a);
  }
  mpfr_clears(x, y, r, static_cast<mpfr_ptr>(nullptr));
  print_row(fc.name, "double", ours, libc, "53b", fc.bound_double);
  print_row(fc.name, "long double", ours, libc_l, long_double_units.c_str(), fc.bound_double);
  EXPECT_EQ(mismatches, 0) << "the long double library differs from the double library";
  EXPECT_LE(ours.max, fc.bound_double) << fc.name << " worst at " << ours.worst_x << ", " << ours.worst_y;
}

// Float arguments: the float library against the C library's float functions.
void check_float(const function_case& fc) {
  const bool binary = fc.zorvic_d == &hyp_d;
  std::mt19937_64 gen(0xf10a7000u + static_cast<unsigned>(std::strlen(fc.name)) * 131u +
                      static_cast<unsigned>(fc.name[0]));
  std::vector<arg> args;
  for (double e : fc.edges) {
    const float f = static_cast<float>(e);
    if (std::isfinite(f) || !std::isfinite(e)) args.push_back({f, binary ? f * 0.75f : 0.0f});
  }
  const long n = samples();
  for (long i = 0; i < n; ++i) {
    const arg a = fc.domain(gen, true);
    args.push_back({static_cast<float>(a.x), static_cast<float>(a.y)});
  }
  mpfr_t x, y, r;
  mpfr_inits2(40, x, y, r, static_cast<mpfr_ptr>(nullptr));
  error_stats ours, libc;
  for (const arg& a : args) {
    const float fx = static_cast<float>(a.x);
    const float fy = static_cast<float>(a.y);
    mpfr_set_flt(x, fx, MPFR_RNDN);
    float v, w;
    if (binary) {
      mpfr_set_flt(y, fy, MPFR_RNDN);
      mpfr_hypot(r, x, y, MPFR_RNDN);
      v = zorvic_hypotf(fx, fy);
      w = std::hypot(fx, fy);
    } else {
      fc.reference(r, x, MPFR_RNDN);
      v = fc.zorvic_f(fx);
      w = fc.libc_f(fx);
    }
    ours.add(ulp_float(v, r), a);
    libc.add(ulp_float(w, r), a);
  }
  mpfr_clears(x, y, r, static_cast<mpfr_ptr>(nullptr));
  print_row(fc.name, "float", ours, libc, "24b", fc.bound_float);
  EXPECT_LE(ours.max, fc.bound_float) << fc.name << " worst at " << ours.worst_x << ", " << ours.worst_y;
}

// The C library's functions as plain function pointers.
double c_tgamma(double x) { return std::tgamma(x); }
float c_tgammaf(float x) { return std::tgamma(x); }
long double c_tgammal(long double x) { return std::tgamma(x); }
double c_lgamma(double x) { return std::lgamma(x); }
float c_lgammaf(float x) { return std::lgamma(x); }
long double c_lgammal(long double x) { return std::lgamma(x); }
double c_erf(double x) { return std::erf(x); }
float c_erff(float x) { return std::erf(x); }
long double c_erfl(long double x) { return std::erf(x); }
double c_erfc(double x) { return std::erfc(x); }
float c_erfcf(float x) { return std::erfc(x); }
long double c_erfcl(long double x) { return std::erfc(x); }
double c_expm1(double x) { return std::expm1(x); }
float c_expm1f(float x) { return std::expm1(x); }
long double c_expm1l(long double x) { return std::expm1(x); }
double c_log1p(double x) { return std::log1p(x); }
float c_log1pf(float x) { return std::log1p(x); }
long double c_log1pl(long double x) { return std::log1p(x); }
double c_cbrt(double x) { return std::cbrt(x); }
float c_cbrtf(float x) { return std::cbrt(x); }
long double c_cbrtl(long double x) { return std::cbrt(x); }
double c_acosh(double x) { return std::acosh(x); }
float c_acoshf(float x) { return std::acosh(x); }
long double c_acoshl(long double x) { return std::acosh(x); }
double c_asinh(double x) { return std::asinh(x); }
float c_asinhf(float x) { return std::asinh(x); }
long double c_asinhl(long double x) { return std::asinh(x); }
double c_atanh(double x) { return std::atanh(x); }
float c_atanhf(float x) { return std::atanh(x); }
long double c_atanhl(long double x) { return std::atanh(x); }
float hyp_f(float x) { return x; }
long double hyp_l(long double x) { return x; }

const double inf = std::numeric_limits<double>::infinity();

// Domains. tgamma: |x| up to 180 (past the overflow and underflow of the result); lgamma: up to
// 2^60 (negative: up to 2^50, 2^22 in float); erf: up to 8; erfc: up to 28 and down to -8; expm1: up to 710;
// log1p: (-1, 2^1000]; cbrt: every exponent, subnormals included; hypot: two arguments within 2^30 of each
// other over most of the range; acosh: 1 + 2^u; asinh: up to 2^1000; atanh: (-1, 1), also next to +-1.
const function_case cases[] = {
    {"tgamma",
     zorvic_tgamma,
     zorvic_tgammaf,
     zorvic_tgammal,
     c_tgamma,
     c_tgammaf,
     c_tgammal,
     mpfr_gamma,
     symmetric(-30, 7.5, -30, 5.5),
     {1, 2, 5, 23, 169, 170, 171, 171.5, 0.5, -0.5, 1e-10, -20.5, -19.5, -40.5, -171.03, 35, 36},
     18,
     0.51},
    {"lgamma",
     zorvic_lgamma,
     zorvic_lgammaf,
     zorvic_lgammal,
     c_lgamma,
     c_lgammaf,
     c_lgammal,
     mpfr_lgamma_abs,
     [](std::mt19937_64& g, bool single) {
       // Negative arguments stay below the magnitude from which every value is an integer (a pole).
       if (g() & 1) return arg{log_uniform(g, -30, 60), 0};
       return arg{-log_uniform(g, -30, single ? 22 : 50), 0};
     },
     {1, 2, 3, 0.5, -0.5, -1e-20, 1e-310, 14.999, 15, 99.999, 100, 1.5, 2.5, 1e300},
     5500,
     0.51},
    {"erf",
     zorvic_erf,
     zorvic_erff,
     zorvic_erfl,
     c_erf,
     c_erff,
     c_erfl,
     mpfr_erf,
     symmetric(-30, 3, -30, 3),
     {1e-11, 0.25, 0.5, 1.25, 1.5, 2.25, 2.5, 4.25, 4.5, 5.25, 5.8, 6},
     2.6,
     0.51},
    {"erfc",
     zorvic_erfc,
     zorvic_erfcf,
     zorvic_erfcl,
     c_erfc,
     c_erfcf,
     c_erfcl,
     mpfr_erfc,
     [](std::mt19937_64& g, bool single) {
       // Positive arguments up to 28 (where erfc is tiny), negative ones down to -8.
       if (g() & 1) return arg{log_uniform(g, -30, single ? 3.4 : 4.807), 0};
       return arg{-log_uniform(g, -30, 3), 0};
     },
     {0.5, -0.5, -0.6, 1.5, 2.5, 4.5, 9.5, 10, 11, 26, 26.5, 27},
     600,
     0.51},
    {"expm1",
     zorvic_expm1,
     zorvic_expm1f,
     zorvic_expm1l,
     c_expm1,
     c_expm1f,
     c_expm1l,
     mpfr_expm1,
     symmetric(-60, 9.47, -60, 6.5),
     {1e-17, 0.5, 0.5000000000000001, -0.5, 708.9, 709, 709.78, -709, 88, 100},
     2.4,
     0.51},
    {"log1p",
     zorvic_log1p,
     zorvic_log1pf,
     zorvic_log1pl,
     c_log1p,
     c_log1pf,
     c_log1pl,
     mpfr_log1p,
     [](std::mt19937_64& g, bool single) {
       if (g() & 1) return arg{log_uniform(g, -60, single ? 127 : 1000), 0};
       return arg{-log_uniform(g, -60, -1e-9), 0};  // (-1, 0)
     },
     {1e-20, 1e-5, 0.5, -0.5, -0.9, 1e300},
     2.7,
     0.51},
    {"cbrt",
     zorvic_cbrt,
     zorvic_cbrtf,
     zorvic_cbrtl,
     c_cbrt,
     c_cbrtf,
     c_cbrtl,
     mpfr_cbrt,
     symmetric(-1074, 1024, -149, 128),
     {8, -8, 27, 1000, 0x1p1021, 0x1p-1074, 0x1p-1073, 1e-320, 3e-310},
     4,
     0.51},
    {"hypot",
     hyp_d,
     hyp_f,
     hyp_l,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     [](std::mt19937_64& g, bool single) {
       const double lim = single ? 60 : 1000;
       const double x = random_sign(g) * log_uniform(g, -lim, lim);
       const double y = random_sign(g) * std::fabs(x) * log_uniform(g, -30, 30);
       return arg{x, std::fabs(y) < inf ? y : x};
     },
     {3, 1e300, 1e-300, 1},
     2.5,
     2.5},
    {"acosh",
     zorvic_acosh,
     zorvic_acoshf,
     zorvic_acoshl,
     c_acosh,
     c_acoshf,
     c_acoshl,
     mpfr_acosh,
     [](std::mt19937_64& g, bool single) {
       return arg{1 + log_uniform(g, single ? -23 : -52, single ? 127 : 1000), 0};
     },
     {1, 1.0000000001, 1.25, 1.5, 2, 1e9, 1e300, 0x1p26, 0x1p26 + 2},
     3.2,
     0.51},
    {"asinh",
     zorvic_asinh,
     zorvic_asinhf,
     zorvic_asinhl,
     c_asinh,
     c_asinhf,
     c_asinhl,
     mpfr_asinh,
     symmetric(-60, 1000, -60, 127),
     {1e-9, 1e-5, 0.25, 0.5, -2, 1e10, 0x1p-13, 0x1p26},
     4.0,
     0.51},
    {"atanh",
     zorvic_atanh,
     zorvic_atanhf,
     zorvic_atanhl,
     c_atanh,
     c_atanhf,
     c_atanhl,
     mpfr_atanh,
     [](std::mt19937_64& g, bool single) {
       if (g() & 1) return arg{random_sign(g) * log_uniform(g, -60, -1e-9), 0};
       // Next to +-1: 1 - 2^u.
       return arg{random_sign(g) * (1 - log_uniform(g, single ? -24 : -53, -1)), 0};
     },
     {1e-5, 0.25, 0.5, 0.75, 1 - 0x1p-52, 1 - 0x1p-53, -(1 - 0x1p-53)},
     2.5,
     0.51},
};

const function_case& find_case(const char* name) {
  for (const function_case& c : cases) {
    if (std::strcmp(c.name, name) == 0) return c;
  }
  std::abort();
}

// One test per function and argument format, so that ctest runs them side by side.
#define SPECIAL_ACCURACY_TESTS(f)                                     \
  TEST(special_accuracy, f##_double) { check_double(find_case(#f)); } \
  TEST(special_accuracy, f##_float) { check_float(find_case(#f)); }

// Every entry of the factorial table is k! rounded to nearest.
TEST(special_exact_tables, factorials_are_correctly_rounded) {
  mpfr_t f;
  mpfr_init2(f, 2048);
  for (unsigned k = 0; k <= 170; ++k) {
    mpfr_fac_ui(f, k, MPFR_RNDN);  // exact at 2048 bits (170! has 1000 bits)
    EXPECT_EQ(zorvic::math::detail::factorial_table[k], mpfr_get_d(f, MPFR_RNDN)) << k;
  }
  mpfr_clear(f);
}

SPECIAL_ACCURACY_TESTS(tgamma)
SPECIAL_ACCURACY_TESTS(lgamma)
SPECIAL_ACCURACY_TESTS(erf)
SPECIAL_ACCURACY_TESTS(erfc)
SPECIAL_ACCURACY_TESTS(expm1)
SPECIAL_ACCURACY_TESTS(log1p)
SPECIAL_ACCURACY_TESTS(cbrt)
SPECIAL_ACCURACY_TESTS(hypot)
SPECIAL_ACCURACY_TESTS(acosh)
SPECIAL_ACCURACY_TESTS(asinh)
SPECIAL_ACCURACY_TESTS(atanh)

}  // namespace
