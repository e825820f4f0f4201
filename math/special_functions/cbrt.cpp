// cbrt in double: a polynomial guess on the frexp mantissa, the exponent divided out exactly,
// then Halley's iteration for g^3 = x (cubic convergence).
#include <cmath>
#include <cstdint>
#include <limits>

#include "detail/error_policy.hpp"
#include "detail/poly_even_odd.hpp"

#include "elementary.hpp"

namespace zorvic {
namespace math {
namespace detail {

// Degree-5 approximation of the cube root of m on [0.5, 1), good to about three bits.
const double cbrt_guess[6] = {0.37568269008611815, 1.3304968705558025,  -1.4897101632445036,
                              1.2875573098219835,  -0.6398703759826468, 0.13584489959258636};
// 2^(r/3) for the exponent remainder r = -2 ... 2.
const double cbrt_factors[5] = {0.6299605249474366, 0.7937005259840998, 1, 1.2599210498948732,
                                1.5874010519681996};

namespace {
constexpr error_site cbrt_domain{error_kind::domain, "zorvic::math::cbrt<%1%>(%1%)",
                                 "Argument to function must be finite but got %1%."};
constexpr double cbrt_tolerance = 0x1p-19;

// The iteration on a normal, positive x.
double cbrt_positive(double x) {
  int e;
  const double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  double guess = poly_even_odd(cbrt_guess, m);
  // Truncating division: q and r carry the sign of e, r in -2 ... 2.
  const int q = e / 3;
  const int r = e % 3;
  if (q >= 64 || q <= -64) {
    guess = std::ldexp(guess, q);
  } else if (q >= 0) {
    guess *= static_cast<double>(std::uint64_t(1) << q);
  } else {
    guess /= static_cast<double>(std::uint64_t(1) << -q);
  }
  guess *= cbrt_factors[r + 2];
  if (e >= 1021) {
    // x >= 2^1020: guess^3 could overflow, so the step is formed without the cube.
    double diff;
    do {
      const double g2 = guess * guess;
      diff = (g2 - x / guess) / (2 * guess + x / g2);
      guess -= diff;
    } while (std::fabs(diff) > guess * cbrt_tolerance);
  } else {
    double f;
    do {
      const double g3 = guess * guess * guess;
      f = (g3 + x + x) / (g3 + g3 + x);
      guess *= f;
    } while (std::fabs(1 - f) > cbrt_tolerance);
  }
  return guess;
}
}  // namespace

double cbrt_core(double x) noexcept {
  // +-inf and +-0: the argument itself.
  if (std::isinf(x) || x == 0) return x;
  // NaN: EDOM, NaN.
  if (std::isnan(x)) return raise_domain_error<double>(cbrt_domain, x);
  double sign = 1;
  if (x < 0) {
    sign = -1;
    x = -x;
  }
  // A subnormal x is scaled by 2^54 into the normal range, so the cubes of the iteration keep
  // their precision; the cube root of 2^54 is 2^18 and both scalings are exact.
  if (x < std::numeric_limits<double>::min()) return sign * (cbrt_positive(x * 0x1p54) * 0x1p-18);
  return sign * cbrt_positive(x);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
