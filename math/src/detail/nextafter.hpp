// nextafter(x, y) and nexttoward(x, y):
//   y > x                  float_next(x)
//   y != x                 float_prior(x); a NaN x or y lands here (ordered comparisons with a
//                          NaN are false, the inequality is true), and a NaN x then gives the
//                          domain error of float_prior (EDOM, NaN)
//   otherwise (x == y)     x, also for +0 against -0
// nexttoward compares x and y as long double and steps by one unit of x's own type.
#ifndef ZORVIC_MATH_SRC_DETAIL_NEXTAFTER_HPP
#define ZORVIC_MATH_SRC_DETAIL_NEXTAFTER_HPP

#include "detail/float_next.hpp"

namespace zorvic {
namespace math {
namespace detail {

// The three cases above, for every x (out of line: the rare path).
template <class T, class Y>
ZORVIC_NOINLINE T step_toward(T x, Y y) noexcept {
  const Y wide = x;
  if (y > wide) return float_next(x);
  if (y != wide) return float_prior(x);
  return x;
}

// Most values have the adjacent bit pattern as neighbour (see neighbour_traits), which gives
// float_next's and float_prior's values without their case analysis. A NaN y fails `y > x` and
// steps down, as float_prior does.
template <class T>
inline T nextafter(T x, T y) noexcept {
  using traits = neighbour_traits<T>;
  if (ZORVIC_LIKELY(traits::has_adjacent_neighbours(x) && x != y)) return traits::adjacent(x, y > x);
  return step_toward(x, y);
}

template <class T>
inline T nexttoward(T x, long double y) noexcept {
  using traits = neighbour_traits<T>;
  const long double wide = x;
  if (ZORVIC_LIKELY(traits::has_adjacent_neighbours(x) && wide != y)) return traits::adjacent(x, y > wide);
  return step_toward(x, y);
}

// For long double, y already has x's type: one implementation serves both exports.
template <>
inline long double nexttoward<long double>(long double x, long double y) noexcept {
  return nextafter(x, y);
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_NEXTAFTER_HPP
