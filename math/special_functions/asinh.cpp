// asinh in double: odd, a series next to 0, log1p below 0.5, the log form above, and
// ln(2x) + 1/(4x^2) where x^2 + 1 is x^2 to double precision.
#include <cmath>

#include "detail/constants.hpp"
#include "detail/error_policy.hpp"

#include "elementary.hpp"

namespace zorvic {
namespace math {
namespace detail {
namespace {
constexpr error_site asinh_domain{error_kind::domain, "zorvic::math::asinh<%1%>(%1%)",
                                  "asinh requires a finite argument, but got x = %1%."};
}  // namespace

double asinh_core(double x) noexcept {
  // NaN: EDOM, NaN (infinities are accepted).
  if (std::isnan(x)) return raise_domain_error<double>(asinh_domain, x);
  if (x >= constants::fourth_root_epsilon) {
    // Large x (also +inf, which the final narrowing reports).
    if (x > 1 / constants::root_epsilon) return std::log(x) + constants::ln_two + 1 / (4 * x * x);
    if (x < 0.5) {
      // asinh(x) = log1p(x + sqrt(1 + x^2) - 1), the last difference without cancellation.
      const double t = x * x;
      const double s = std::fabs(t) > 0.75 ? std::sqrt(1 + t) - 1 : expm1_core(log1p_core(t) / 2);
      return log1p_core(x + s);
    }
    return std::log(x + std::sqrt(x * x + 1));
  }
  if (x <= -constants::fourth_root_epsilon) return -asinh_core(-x);
  // |x| < 2^-13: x - x^3/6, just x below root epsilon (also +-0, keeping the sign).
  if (std::fabs(x) >= constants::root_epsilon) return x - x * x * x / 6;
  return x;
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
