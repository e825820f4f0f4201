// expm1 in double: a rational approximation on |x| <= 0.5, exp(x) - 1 outside it.
#include <cmath>

#include "detail/constants.hpp"
#include "detail/error_policy.hpp"
#include "detail/poly_even_odd.hpp"

#include "elementary.hpp"

namespace zorvic {
namespace math {
namespace detail {

// expm1(x) = x Y + x P(x)/Q(x) on |x| <= 0.5; Y is a single-precision constant.
const double expm1_y = 1.0281276702880859375;
const double expm1_p[6] = {-0.028127670288085938, 0.5127818629906453,   -0.06310029069350198,
                           0.011638457975729296,  -0.00052143390687521, 2.1491399776965687e-05};
const double expm1_q[6] = {1,
                           -0.45442309511354756,
                           0.09085038957091171,
                           -0.010088963629815501,
                           0.0006300340747869227,
                           -1.7976570003654403e-05};

namespace {
// The largest x with e^x below the largest double: ln((2 - 2^-52) 2^1023) rounded down.
constexpr double exp_overflow_threshold = 0x1.62e42fefa39efp+9;  // 709.782712893384
constexpr error_site expm1_overflow{error_kind::overflow, "zorvic::math::expm1<%1%>(%1%)", nullptr};
}  // namespace

double expm1_core(double x) noexcept {
  const double a = std::fabs(x);
  if (a > 0.5) {
    if (a >= constants::log_max_value) {
      // Below -709 e^x is lost against 1: -1, no errno.
      if (x < 0) return -1;
      // e^x - 1 beyond the double range: ERANGE, +inf. Between 709 and ln(max) it is finite.
      if (x > exp_overflow_threshold) return raise_overflow_error<double>(expm1_overflow);
    }
    return std::exp(x) - 1;
  }
  // Tiny x (also +-0, which keeps its sign): x.
  if (a < constants::epsilon) return x;
  // NaN arrives here and stays NaN.
  return x * poly_even_odd(expm1_p, x) / poly_even_odd(expm1_q, x) + x * expm1_y;
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
