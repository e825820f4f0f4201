// Bit scans on unsigned integers of any width, size_t included. The compiler's scans each take
// one fixed type (unsigned int, long, long long); passing a size_t to the wrong one converts it
// silently, and on LLP64 (64-bit Windows: long has 32 bits, size_t 64) the long scan drops the
// upper half. Overloads pick the scan whose type is the argument's exactly.
#ifndef ZORVIC_CONTAINER_SRC_DETAIL_BIT_SCAN_HPP
#define ZORVIC_CONTAINER_SRC_DETAIL_BIT_SCAN_HPP

namespace zorvic {
namespace container {
namespace detail {

// Zero bits above the highest one bit. pre: x != 0.
constexpr unsigned leading_zeros(unsigned x) noexcept { return static_cast<unsigned>(__builtin_clz(x)); }
constexpr unsigned leading_zeros(unsigned long x) noexcept {
  return static_cast<unsigned>(__builtin_clzl(x));
}
constexpr unsigned leading_zeros(unsigned long long x) noexcept {
  return static_cast<unsigned>(__builtin_clzll(x));
}

// Zero bits below the lowest one bit. pre: x != 0.
constexpr unsigned trailing_zeros(unsigned x) noexcept { return static_cast<unsigned>(__builtin_ctz(x)); }
constexpr unsigned trailing_zeros(unsigned long x) noexcept {
  return static_cast<unsigned>(__builtin_ctzl(x));
}
constexpr unsigned trailing_zeros(unsigned long long x) noexcept {
  return static_cast<unsigned>(__builtin_ctzll(x));
}

}  // namespace detail
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_SRC_DETAIL_BIT_SCAN_HPP
