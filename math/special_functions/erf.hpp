// erf and erfc in double from one core that computes erf directly below 0.5 and erfc directly
// from 0.5 on, so that neither is obtained by cancellation where it is small.
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_HPP

namespace zorvic {
namespace math {
namespace detail {

// erf(z) when complement is false, erfc(z) when it is true. Never sets errno; NaN gives NaN.
double erf_core(double z, bool complement);

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_HPP
