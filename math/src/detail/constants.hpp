// Double constants shared by the algorithms of the mathematics libraries. The float library
// evaluates its special functions in double and uses them unchanged.
#ifndef ZORVIC_MATH_SRC_DETAIL_CONSTANTS_HPP
#define ZORVIC_MATH_SRC_DETAIL_CONSTANTS_HPP

namespace zorvic {
namespace math {
namespace detail {
namespace constants {

constexpr double epsilon = 0x1p-52;               // 2.220446049250313e-16
constexpr double root_epsilon = 0x1p-26;          // 1.4901161193847656e-08
constexpr double fourth_root_epsilon = 0x1p-13;   // 0.0001220703125
constexpr double log_max_value = 709;             // log of the largest double, for overflow tests
constexpr double ln_two = 0.6931471805599452862;  // the double nearest to ln 2
constexpr double pi = 3.141592653589793;          // the double nearest to pi
constexpr double euler = 0.5772156649015329;      // the double nearest to Euler's gamma

static_assert(epsilon == 2.220446049250313e-16 && root_epsilon == 1.4901161193847656e-08,
              "the decimal forms name the same doubles");

}  // namespace constants
}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_CONSTANTS_HPP
