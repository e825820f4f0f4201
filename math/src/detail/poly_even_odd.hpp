// poly_even_odd(c, t): the polynomial c0 + c1 t + c2 t^2 + ... evaluated as two Horner chains in
// s = t*t, the even part E over c0, c2, c4, ... and the odd part O over c1, c3, ...; the value is
// E + t*O. Every fixed rational approximation of the special functions goes through it, so the
// order of operations (and therefore the rounding) is the same everywhere.
#ifndef ZORVIC_MATH_SRC_DETAIL_POLY_EVEN_ODD_HPP
#define ZORVIC_MATH_SRC_DETAIL_POLY_EVEN_ODD_HPP

#include <cstddef>

namespace zorvic {
namespace math {
namespace detail {

// `c` lists the coefficients c0, c1, ..., c(n-1); n >= 1.
template <class T, std::size_t N>
constexpr T poly_even_odd(const T (&c)[N], T t) noexcept {
  static_assert(N >= 1, "a polynomial has at least one coefficient");
  const T s = t * t;
  // Highest even index at or below N-1, highest odd index at or below N-1.
  std::size_t i = (N - 1) % 2 == 0 ? N - 1 : N - 2;
  T even = c[i];
  while (i >= 2) {
    i -= 2;
    even = even * s + c[i];
  }
  if constexpr (N < 2) {
    return even;
  } else {
    std::size_t j = (N - 1) % 2 == 1 ? N - 1 : N - 2;
    T odd = c[j];
    while (j >= 3) {
      j -= 2;
      odd = odd * s + c[j];
    }
    return even + t * odd;
  }
}

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SRC_DETAIL_POLY_EVEN_ODD_HPP
