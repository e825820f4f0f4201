// log1p in double: log(1 + x) corrected for the rounding of 1 + x.
#include <cmath>

#include "detail/error_policy.hpp"
#include "zorvic/config.hpp"

#include "elementary.hpp"

namespace zorvic {
namespace math {
namespace detail {
namespace {
constexpr const char* log1p_function = "log1p<%1%>(%1%)";
constexpr error_site log1p_domain{error_kind::domain, log1p_function,
                                  "log1p(x) requires x > -1, but got x = %1%."};
constexpr error_site log1p_pole{error_kind::overflow, log1p_function, nullptr};
}  // namespace

double log1p_core(double x) noexcept {
  // x < -1: EDOM, NaN.
  if (x < -1) return raise_domain_error<double>(log1p_domain, x);
  // x = -1: ERANGE, -inf.
  if (x == -1) return -raise_overflow_error<double>(log1p_pole);
  // +inf: +inf, no errno (the quotient below would be inf/inf).
  if (std::isinf(x)) return x;
  const double u = 1 + x;
  // 1 + x rounds to 1: ln(1 + x) = x to double precision (also for +-0).
  if (u == 1) return x;
  // x/(u - 1) is the ratio of the exact to the rounded argument of log. NaN stays NaN.
  return std::log(u) * (x / (u - 1));
}

// A long double x within 2^-54 of -1 converts to the double -1, the pole: below -1 that would
// hide the domain error, above it the finite value (down to about -44.4) would become -inf.
// There 1 + x is exact in long double and its log is the value.
double log1p_wide(long double x) noexcept {
  const double d = static_cast<double>(x);
  if (ZORVIC_LIKELY(d != -1 || x == -1)) return log1p_core(d);
  if (x < -1) return raise_domain_error<double>(log1p_domain, x);
  return static_cast<double>(std::log(1 + x));
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
