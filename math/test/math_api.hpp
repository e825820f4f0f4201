// The exported surface of the three libraries seen through one template, so typed tests run the
// same cases for float, double and long double; plus helpers to compare bit patterns and errno.
#ifndef ZORVIC_MATH_TEST_MATH_API_HPP
#define ZORVIC_MATH_TEST_MATH_API_HPP

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "zorvic/math/c99.h"
#include "zorvic/math/tr1.hpp"

namespace zorvic_math_test {

template <class T>
struct api;

// digits: p, the significand bits with the integer bit (long double: 64 for the x87 format of
// x86, 113 for IEEE binary128 on AArch64).
#define ZORVIC_MATH_TEST_API(T, S)                                                 \
  template <>                                                                      \
  struct api<T> {                                                                  \
    static constexpr int digits = std::numeric_limits<T>::digits;                  \
    static const char* name() { return #T; }                                       \
    static T copysign(T x, T y) { return zorvic_copysign##S(x, y); }               \
    static T fmax(T x, T y) { return zorvic_fmax##S(x, y); }                       \
    static T fmin(T x, T y) { return zorvic_fmin##S(x, y); }                       \
    static T round(T x) { return zorvic_round##S(x); }                             \
    static T trunc(T x) { return zorvic_trunc##S(x); }                             \
    static long lround(T x) { return zorvic_lround##S(x); }                        \
    static long long llround(T x) { return zorvic_llround##S(x); }                 \
    static T nextafter(T x, T y) { return zorvic_nextafter##S(x, y); }             \
    static T nexttoward(T x, long double y) { return zorvic_nexttoward##S(x, y); } \
  };

ZORVIC_MATH_TEST_API(float, f)
ZORVIC_MATH_TEST_API(double, )
ZORVIC_MATH_TEST_API(long double, l)
#undef ZORVIC_MATH_TEST_API

using precisions = ::testing::Types<float, double, long double>;

template <class T>
using lim = std::numeric_limits<T>;

// The bytes that hold the value (10 for the x87 extended format, whose object has padding; all
// 16 for binary128).
template <class T>
constexpr std::size_t value_bytes = std::numeric_limits<T>::digits == 64 ? 10 : sizeof(T);

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, value_bytes<T>) == 0;
}

// Hexadecimal, and decimal with enough digits to tell T's neighbours apart (21 for x87, 36 for
// binary128).
template <class T>
std::string show(T x) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%La (%.*Lg)", static_cast<long double>(x),
                std::numeric_limits<T>::max_digits10, static_cast<long double>(x));
  return buf;
}

// Expect the bit pattern of `expected` (any NaN matches any NaN: payloads are not specified).
#define EXPECT_SAME_VALUE(expected, actual)                                                           \
  do {                                                                                                \
    const auto e_ = (expected);                                                                       \
    const auto a_ = (actual);                                                                         \
    if (std::isnan(e_)) {                                                                             \
      EXPECT_TRUE(std::isnan(a_)) << ::zorvic_math_test::show(a_);                                    \
    } else {                                                                                          \
      EXPECT_TRUE(::zorvic_math_test::same_bits(e_, a_))                                              \
          << "expected " << ::zorvic_math_test::show(e_) << ", got " << ::zorvic_math_test::show(a_); \
    }                                                                                                 \
  } while (0)

// A value errno never takes by itself: a call that succeeds must leave it in place.
constexpr int untouched_errno = 12345;

template <class T>
T two_to(int n) {
  return std::ldexp(T(1), n);
}

}  // namespace zorvic_math_test

#endif  // ZORVIC_MATH_TEST_MATH_API_HPP
