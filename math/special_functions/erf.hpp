// erf and erfc in double from one core that computes erf directly below 0.5 and erfc directly
// from 0.5 on, so that neither is obtained by cancellation where it is small.
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_HPP

#include "detail/narrow_result.hpp"

namespace zorvic {
namespace math {
namespace detail {

// erf(z) when complement is false, erfc(z) when it is true. Never sets errno; NaN gives NaN.
double erf_core(double z, bool complement) noexcept;

// The exported erf and erfc of each precision: the double core, then narrow_result to T.
constexpr const char* erf_function = "zorvic::math::erf<%1%>(%1%, %1%)";
constexpr const char* erfc_function = "zorvic::math::erfc<%1%>(%1%, %1%)";

template <class T>
inline T erf(T x) noexcept {
  return narrow_result<T>(erf_core(static_cast<double>(x), false), erf_function);
}

template <class T>
inline T erfc(T x) noexcept {
  return narrow_result<T>(erf_core(static_cast<double>(x), true), erfc_function);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_HPP
