// atanh in double: the difference of two log1p below 0.5, the log form above, a series next to 0.
#include <cmath>

#include "detail/constants.hpp"
#include "detail/error_policy.hpp"
#include "zorvic/config.hpp"

#include "elementary.hpp"

namespace zorvic {
namespace math {
namespace detail {
namespace {
constexpr const char* atanh_function = "zorvic::math::atanh<%1%>(%1%)";
constexpr error_site atanh_below{error_kind::domain, atanh_function,
                                 "atanh requires x >= -1, but got x = %1%."};
constexpr error_site atanh_above{error_kind::domain, atanh_function,
                                 "atanh requires x <= 1, but got x = %1%."};
constexpr error_site atanh_nan{error_kind::domain, atanh_function,
                               "atanh requires -1 <= x <= 1, but got x = %1%."};
constexpr error_site atanh_pole{error_kind::overflow, atanh_function, nullptr};
}  // namespace

double atanh_core(double x) noexcept {
  // Outside [-1, 1] and NaN: EDOM, NaN, each with its own site.
  if (x < -1) return raise_domain_error<double>(atanh_below, x);
  if (x > 1) return raise_domain_error<double>(atanh_above, x);
  if (std::isnan(x)) return raise_domain_error<double>(atanh_nan, x);
  // The poles -1 and +1: ERANGE, -inf and +inf. Every double strictly inside (-1, 1) has a
  // finite atanh (about 18.7 next to 1), computed by the log form below.
  if (x == -1) return -raise_overflow_error<double>(atanh_pole);
  if (x == 1) return raise_overflow_error<double>(atanh_pole);
  if (std::fabs(x) >= constants::fourth_root_epsilon) {
    if (std::fabs(x) < 0.5) return (log1p_core(x) - log1p_core(-x)) / 2;
    return std::log((1 + x) / (1 - x)) / 2;
  }
  // |x| < 2^-13: x + x^3/3, just x below root epsilon (also +-0, keeping the sign).
  if (std::fabs(x) >= constants::root_epsilon) return x + x * x * x / 3;
  return x;
}

// A long double x within 2^-54 of +-1 converts to the double +-1, which is a pole (or, from
// outside, would hide the domain error). Strictly inside (-1, 1) the value is finite (at most
// about 22.5): the log form in long double, where 1 - |x| is exact. Strictly outside: EDOM.
double atanh_wide(long double x) noexcept {
  const double d = static_cast<double>(x);
  if (ZORVIC_LIKELY(std::fabs(d) != 1 || std::fabs(x) == 1)) return atanh_core(d);
  if (x < -1) return raise_domain_error<double>(atanh_below, x);
  if (x > 1) return raise_domain_error<double>(atanh_above, x);
  return static_cast<double>(std::log((1 + x) / (1 - x)) / 2);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic
