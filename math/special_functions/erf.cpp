// erf_core; the intervals and coefficients are in erf_tables.hpp.
#include "erf.hpp"

#include <cmath>

#include "detail/poly_even_odd.hpp"

#include "erf_tables.hpp"

namespace zorvic {
namespace math {
namespace detail {

double erf_core(double z, bool complement) noexcept {
  // NaN: NaN, no errno (would otherwise fall through every comparison to the limit case).
  if (std::isnan(z)) return z;
  if (z < 0) {                                     // -0 is not negative here: erf(-0) = +0
    if (!complement) return -erf_core(-z, false);  // erf is odd
    if (z < -0.5) return 2 - erf_core(-z, true);   // erfc(z) = 2 - erfc(-z)
    return 1 + erf_core(-z, false);                // erfc(z) = 1 + erf(-z)
  }
  double result;
  if (z < 0.5) {
    // erf directly.
    if (z < erf_tiny_limit) {
      result = (z == 0) ? 0 : 1.125 * z + erf_tiny_c * z;
    } else {
      const double t = z * z;
      result = z * (erf_0_y + poly_even_odd(erf_0_p, t) / poly_even_odd(erf_0_q, t));
    }
  } else {
    // erfc directly; 0 at and beyond the limit.
    if (z < (complement ? erfc_limit : erf_limit)) {
      double f;
      if (z < 1.5) {
        const double t = z - 0.5;
        f = poly_even_odd(erfc_1_p, t) / poly_even_odd(erfc_1_q, t) + erfc_1_y;
      } else if (z < 2.5) {
        const double t = z - 1.5;
        f = poly_even_odd(erfc_2_p, t) / poly_even_odd(erfc_2_q, t) + erfc_2_y;
      } else if (z < 4.5) {
        const double t = z - 3.5;
        f = poly_even_odd(erfc_3_p, t) / poly_even_odd(erfc_3_q, t) + erfc_3_y;
      } else {
        const double t = 1 / z;
        f = poly_even_odd(erfc_4_p, t) / poly_even_odd(erfc_4_q, t) + erfc_4_y;
      }
      // From z*z = 744 on (z about 27.28) exp(-z*z)/z is below half the smallest subnormal, so
      // the product is +0 whatever exp returns; exp is not asked there, since its own underflow
      // to 0 (from z*z about 745.13) would set ERANGE on a result that is no failure.
      const double zz = z * z;
      result = zz > erfc_vanishing_square ? 0 : (std::exp(-zz) / z) * f;
    } else {
      result = 0;
    }
    complement = !complement;  // what was computed is erfc, not erf
  }
  return complement ? 1 - result : result;
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
