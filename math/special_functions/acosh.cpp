// acosh in double: a series next to 1, log1p up to 1.5, the log form above, and log(x) + ln 2
// where x^2 - 1 is x^2 to double precision.
#include <cmath>

#include "detail/constants.hpp"
#include "detail/error_policy.hpp"
#include "zorvic/config.hpp"

#include "elementary.hpp"

namespace zorvic {
namespace math {
namespace detail {
namespace {
constexpr error_site acosh_domain{error_kind::domain, "zorvic::math::acosh<%1%>(%1%)",
                                  "acosh requires x >= 1, but got x = %1%."};
}  // namespace

double acosh_core(double x) noexcept {
  // x < 1 or NaN: EDOM, NaN.
  if (!(x >= 1)) return raise_domain_error<double>(acosh_domain, x);
  double y = x - 1;
  // Next to 1: sqrt(2y) (1 - y/12 + 3y^2/160).
  if (y < constants::root_epsilon) return std::sqrt(2 * y) * (1 - y / 12 + 3 * y * y / 160);
  // Large x (also +inf, which the final narrowing reports): ln(2x).
  if (x > 1 / constants::root_epsilon) return std::log(x) + constants::ln_two;
  if (x < 1.5) {
    y = x - 1;
    return log1p_core(y + std::sqrt(y * y + 2 * y));
  }
  return std::log(x + std::sqrt(x * x - 1));
}

// A long double x within 2^-54 of 1 converts to the double 1: below 1 that would hide the
// domain error, above it the value (about sqrt(2 (x - 1)), at least 2^-31.5) would be lost to 0.
// There the series at 1 is formed in long double, where x - 1 is exact.
double acosh_wide(long double x) noexcept {
  if (ZORVIC_UNLIKELY(x < 1)) return raise_domain_error<double>(acosh_domain, x);
  const double d = static_cast<double>(x);
  if (ZORVIC_LIKELY(d != 1 || x == 1)) return acosh_core(d);
  const long double y = x - 1;
  return static_cast<double>(std::sqrt(2 * y) * (1 - y / 12 + 3 * y * y / 160));
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
