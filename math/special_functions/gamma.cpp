// Gamma and ln|Gamma| in double; see gamma.hpp for the method and gamma_tables.hpp for the data.
#include "gamma.hpp"

#include <cmath>
#include <limits>

#include "detail/constants.hpp"
#include "detail/error_policy.hpp"
#include "detail/fp_format.hpp"
#include "detail/poly_even_odd.hpp"
#include "detail/to_integer.hpp"

#include "gamma_tables.hpp"

namespace zorvic {
namespace math {
namespace detail {
namespace {

constexpr const char* tgamma_too_large = "Result of tgamma is too large to represent.";

constexpr error_site tgamma_pole{error_kind::pole, tgamma_function,
                                 "Evaluation of tgamma at a negative integer %1%."};
constexpr error_site tgamma_overflow{error_kind::overflow, tgamma_function, tgamma_too_large};
constexpr error_site tgamma_underflow{error_kind::underflow, tgamma_function,
                                      "Result of tgamma is too small to represent."};
constexpr error_site tgamma_denorm{error_kind::denormal, tgamma_function,
                                   "Result of tgamma is denormalized."};
constexpr error_site tgamma_small_overflow{error_kind::overflow, tgamma_function, nullptr};
constexpr error_site lgamma_negative_pole{error_kind::pole, lgamma_function,
                                          "Evaluation of lgamma at a negative integer %1%."};
constexpr error_site lgamma_zero_pole{error_kind::pole, lgamma_function, "Evaluation of lgamma at %1%."};

constexpr double largest = std::numeric_limits<double>::max();

// 0 for 0, -1 when the sign bit is set, +1 otherwise.
double sign_of(double t) {
  if (t == 0) return 0;
  return std::signbit(t) ? -1.0 : 1.0;
}

// Horner's rule from the coefficient of z^12 down to the constant term.
template <class C>
double horner_up(const C (&c)[13], double z) {
  double r = static_cast<double>(c[12]);
  for (int k = 11; k >= 0; --k) r = r * z + static_cast<double>(c[k]);
  return r;
}

// Horner's rule in w = 1/z from the constant term up: the polynomial divided by z^12.
template <class C>
double horner_down(const C (&c)[13], double w) {
  double r = static_cast<double>(c[0]);
  for (int k = 1; k <= 12; ++k) r = r * w + static_cast<double>(c[k]);
  return r;
}

double ratio(const double (&num)[13], double z) {
  if (z <= 1) return horner_up(num, z) / horner_up(lanczos_denom, z);
  const double w = 1 / z;  // keeps z^12 from overflowing
  return horner_down(num, w) / horner_down(lanczos_denom, w);
}

}  // namespace

double lanczos_ratio(double z) noexcept { return ratio(lanczos_num, z); }
double lanczos_ratio_scaled(double z) noexcept { return ratio(lanczos_num_scaled, z); }

double sin_pi_product(double z) noexcept {
  double sign = 1;
  if (z < 0) z = -z;  // z sin(pi z) is even
  double fl = std::floor(z);
  double dist;
  // The parity of the integral value itself: fmod is exact, also beyond the range of int.
  if (std::fmod(fl, 2.0) != 0) {
    fl += 1;
    dist = fl - z;
    sign = -sign;
  } else {
    dist = z - fl;
  }
  if (dist > 0.5) dist = 1 - dist;
  return sign * z * std::sin(constants::pi * dist);
}

double gamma_core(double z) noexcept {
  // NaN: NaN without errno, decided here (the Windows runtime's floor, log and pow set EDOM for it).
  if (std::isnan(z)) return z;
  double result = 1;
  if (z <= 0) {
    // 0, -0, negative integers and -inf are poles: EDOM, NaN.
    if (std::floor(z) == z) return raise_pole_error<double>(tgamma_pole, z);
    if (z <= -20) {
      // Reflection: Gamma(z) = -pi / (Gamma(-z) * z sin(pi z)).
      double t = gamma_core(-z) * sin_pi_product(z);
      // |Gamma(z)| beyond the double range: ERANGE, signed infinity.
      if (std::fabs(t) < 1 && largest * std::fabs(t) < constants::pi)
        return -sign_of(t) * raise_overflow_error<double>(tgamma_overflow);
      t = -constants::pi / t;
      // The reflected value vanishes: ERANGE, +0.
      if (t == 0) return raise_underflow_error<double>(tgamma_underflow);
      // The reflected value is subnormal: ERANGE, the value.
      if (classify(t) == fp_subnormal) return raise_denormal_error<double>(tgamma_denorm, t);
      return t;
    }
    // -20 < z < 0: Gamma(z) = Gamma(z + n) / (z (z + 1) ... (z + n - 1)).
    while (z < 0) {
      result /= z;
      z += 1;
    }
  }
  if (std::floor(z) == z && z < max_factorial_index) {
    result *= factorial_table[itrunc(z) - 1];
  } else if (z < constants::root_epsilon) {
    // Gamma(z) ~ 1/z - Euler's gamma; beyond the range below 1/max: ERANGE, +inf.
    if (z < 1 / largest) result = raise_overflow_error<double>(tgamma_small_overflow);
    result *= 1 / z - constants::euler;
  } else {
    result *= lanczos_ratio(z);
    const double zgh = (z + lanczos_g) - 0.5;
    const double lzgh = std::log(zgh);
    if (z * lzgh > constants::log_max_value) {
      // Even the square root of the power overflows: ERANGE, signed infinity.
      if (lzgh * z / 2 > constants::log_max_value)
        return sign_of(result) * raise_overflow_error<double>(tgamma_overflow);
      // Split the power in two halves so that neither overflows on its own.
      const double hp = std::pow(zgh, z / 2 - 0.25);
      result *= hp / std::exp(zgh);
      if (largest / hp < result) return sign_of(result) * raise_overflow_error<double>(tgamma_overflow);
      result *= hp;
    } else {
      result *= std::pow(zgh, z - 0.5) / std::exp(zgh);
    }
  }
  return result;
}

double lgamma_core(double z, int* sign) noexcept {
  int sresult = 1;
  double result;
  if (z <= -constants::root_epsilon) {
    // Negative integers and -inf are poles: EDOM, NaN.
    if (std::floor(z) == z) return raise_pole_error<double>(lgamma_negative_pole, z);
    // Reflection: ln|Gamma(z)| = ln pi - ln Gamma(-z) - ln|z sin(pi z)|.
    double t = sin_pi_product(z);
    z = -z;
    if (t < 0) {
      t = -t;
    } else {
      sresult = -sresult;
    }
    result = std::log(constants::pi) - lgamma_core(z, nullptr) - std::log(t);
  } else if (z < constants::root_epsilon) {
    // ln Gamma(0) is a pole: EDOM, NaN.
    if (z == 0) return raise_pole_error<double>(lgamma_zero_pole, z);
    if (std::fabs(z) < 1 / largest) {
      result = -std::log(std::fabs(z));
    } else {
      result = std::log(std::fabs(1 / z - constants::euler));
    }
    if (z < 0) sresult = -1;
  } else if (z < 15) {
    result = lgamma_near_12(z, z - 1, z - 2);
  } else if (z >= 3 && z < 100) {
    result = std::log(gamma_core(z));
  } else {
    // z >= 100, +inf and NaN: the Lanczos form in logarithms.
    const double zgh = (z + lanczos_g) - 0.5;
    result = (z - 0.5) * (std::log(zgh) - 1) + std::log(lanczos_ratio_scaled(z));
  }
  if (sign != nullptr) *sign = sresult;
  return result;
}

namespace {

// z sin(pi z) for a long double z, the distance to the nearest integer formed exactly in long
// double (as sin_pi_product does in double).
long double sin_pi_product_wide(long double z) {
  long double sign = 1;
  if (z < 0) z = -z;
  long double fl = std::floor(z);
  long double dist;
  if (std::fmod(fl, 2.0L) != 0) {
    fl += 1;
    dist = fl - z;
    sign = -sign;
  } else {
    dist = z - fl;
  }
  if (dist > 0.5L) dist = 1 - dist;
  return sign * z * std::sin(static_cast<long double>(constants::pi) * dist);
}

}  // namespace

// Gamma of a long double x that is no integer but converts to a non-positive integral double
// (a pole of gamma_core). Above -20 the recurrence runs in long double, where every z + 1 is
// exact. From -20 down the reflection takes x sin(pi x) in long double and Gamma(-x) as
// Gamma(m) (1 + e psi(m)) with m the integral double of -x and e = -x - m, psi(m) the digamma
// function -gamma + 1 + 1/2 + ... + 1/(m - 1); the reflection's error sites are those of
// gamma_core.
double gamma_near_pole_wide(long double x) noexcept {
  if (x > -20) {
    long double result = 1;
    long double z = x;
    while (z < 0) {
      result /= z;
      z += 1;
    }
    return static_cast<double>(result * gamma_core(static_cast<double>(z)));
  }
  const double m = static_cast<double>(-x);
  long double g = gamma_core(m);  // beyond 171 +inf with ERANGE, as for the double argument
  if (m < max_factorial_index) {
    long double psi = -constants::euler;
    for (double k = 1; k < m; k += 1) psi += 1 / static_cast<long double>(k);
    g *= 1 + (-x - m) * psi;
  }
  const long double t = g * sin_pi_product_wide(x);
  if (std::fabs(t) < 1 && largest * std::fabs(t) < constants::pi) {
    return -sign_of(static_cast<double>(t)) * raise_overflow_error<double>(tgamma_overflow);
  }
  const double r = static_cast<double>(-constants::pi / t);
  if (r == 0) return raise_underflow_error<double>(tgamma_underflow);
  if (classify(r) == fp_subnormal) return raise_denormal_error<double>(tgamma_denorm, r);
  return r;
}

// ln|Gamma| of such an x: ln pi - ln Gamma(-x) - ln|x sin(pi x)|, the last term in long double.
// ln Gamma(-x) is taken at the integral double m of -x; its error e psi(m), with |e| at most half
// a double unit of m, is about 2^-53 of ln Gamma(m) itself, below the rounding of that term.
double lgamma_near_pole_wide(long double x) noexcept {
  const long double t = std::fabs(sin_pi_product_wide(x));
  const long double lg = lgamma_core(static_cast<double>(-x), nullptr);
  return static_cast<double>(std::log(static_cast<long double>(constants::pi)) - lg - std::log(t));
}

double lgamma_near_12(double z, double zm1, double zm2) noexcept {
  if (z < constants::epsilon) return -std::log(z);
  // ln Gamma is exactly 0 at 1 and 2.
  if (zm1 == 0 || zm2 == 0) return 0;
  double result = 0;
  if (z > 2) {
    if (z >= 3) {
      // Gamma(z) = (z - 1) Gamma(z - 1), down into (2, 3).
      do {
        z -= 1;
        result += std::log(z);
      } while (z >= 3);
      zm2 = z - 2;
    }
    const double r = zm2 * (z + 1);
    return result + (r * lgamma_a_y + r * poly_even_odd(lgamma_a_p, zm2) / poly_even_odd(lgamma_a_q, zm2));
  }
  if (z < 1) {
    // Gamma(z) = Gamma(z + 1)/z; the old z and z - 1 are the new z - 1 and z - 2, unrounded.
    result = -std::log(z);
    zm2 = zm1;
    zm1 = z;
    z += 1;
  }
  if (z <= 1.5) {
    const double r = zm1 * zm2;
    return result + (r * lgamma_b_y + r * poly_even_odd(lgamma_b_p, zm1) / poly_even_odd(lgamma_b_q, zm1));
  }
  const double r = zm2 * zm1;
  return result + (r * lgamma_c_y + r * poly_even_odd(lgamma_c_p, -zm2) / poly_even_odd(lgamma_c_q, -zm2));
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
