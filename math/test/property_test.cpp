// Random bit patterns per precision: classification agrees with <cmath>, and nextafter,
// nexttoward and the rounding family agree with the C library wherever this library defines the
// same value. Where it defines another one, the C value is replaced by ours, stated per case:
//   - y NaN, x not NaN: the step goes down (float_prior(x), NaN for -infinity); C returns NaN.
//   - x == y: the result is x; C returns y (they differ for +0 against -0).
//   - a zero result: compared by value; C may give -0 where stepping up from -tiny gives +0.
//   - round, trunc of NaN/infinity: +-largest finite (C returns the argument).
//   - lround/llround out of range: the type's largest or smallest value (C's result is
//     unspecified).
#include <cfloat>
#include <climits>
#include <cstdint>
#include <random>

#include "math_api.hpp"

namespace {

using namespace zorvic_math_test;
namespace tr1 = zorvic::math::tr1;

#if defined(ZORVIC_HAS_ASAN) || defined(ZORVIC_HAS_TSAN)
constexpr int samples = 20000;
#else
constexpr int samples = 200000;
#endif

int code_of(int c_library_code) {
  switch (c_library_code) {
    case FP_ZERO:
      return tr1::fp_zero;
    case FP_NORMAL:
      return tr1::fp_normal;
    case FP_INFINITE:
      return tr1::fp_infinite;
    case FP_NAN:
      return tr1::fp_nan;
    case FP_SUBNORMAL:
      return tr1::fp_subnormal;
  }
  return -1;
}

// Patterns that hit every class often: random sign, an exponent field drawn from the ends of the
// range half of the time, random significand bits.
template <class T>
struct pattern_source;

template <class T, class Bits, int Digits, int ExponentBits>
struct word_patterns {
  std::mt19937_64 rng{0x5eed0000u + Digits};
  Bits random_bits() {
    if constexpr (sizeof(Bits) > sizeof(std::uint64_t)) {
      const Bits high = rng();
      return (high << 64) | rng();
    } else {
      return static_cast<Bits>(rng());
    }
  }
  T next() {
    const Bits fraction = random_bits() & ((Bits(1) << (Digits - 1)) - 1);
    const unsigned max_e = (1u << ExponentBits) - 1;
    unsigned e = static_cast<unsigned>(rng() % (max_e + 1));
    switch (rng() % 8) {
      case 0:
        e = 0;
        break;
      case 1:
        e = max_e;
        break;
      case 2:
        e = static_cast<unsigned>(rng() % 3);
        break;
      case 3:
        e = max_e - 1 - static_cast<unsigned>(rng() % 2);
        break;
      default:
        break;
    }
    Bits b = (static_cast<Bits>(e) << (Digits - 1)) | fraction;
    if (rng() % 2) b |= Bits(1) << (sizeof(Bits) * 8 - 1);
    if (rng() % 16 == 0) b &= ~((Bits(1) << (Digits - 1)) - 1);  // powers of two, zeros, inf
    T x;
    std::memcpy(&x, &b, sizeof x);
    return x;
  }
};

template <>
struct pattern_source<float> : word_patterns<float, std::uint32_t, 24, 8> {};
template <>
struct pattern_source<double> : word_patterns<double, std::uint64_t, 53, 11> {};

#if LDBL_MANT_DIG == 113
// AArch64: IEEE binary128.
template <>
struct pattern_source<long double> : word_patterns<long double, unsigned __int128, 113, 15> {};
#else
// x86: the x87 extended format; `canonical` keeps the integer bit consistent with the exponent
// field.
template <>
struct pattern_source<long double> {
  std::mt19937_64 rng{0x5eed0040u};
  bool canonical = true;
  long double next() {
    std::uint64_t significand = rng();
    unsigned e = static_cast<unsigned>(rng() % 0x8000u);
    switch (rng() % 8) {
      case 0:
        e = 0;
        break;
      case 1:
        e = 0x7fff;
        break;
      case 2:
        e = static_cast<unsigned>(rng() % 3);
        break;
      case 3:
        e = 0x7ffe - static_cast<unsigned>(rng() % 2);
        break;
      default:
        break;
    }
    const std::uint64_t integer_bit = std::uint64_t(1) << 63;
    if (rng() % 16 == 0) significand = 0;
    if (canonical) significand = e == 0 ? significand & ~integer_bit : significand | integer_bit;
    std::uint16_t se = static_cast<std::uint16_t>(e | (rng() % 2 ? 0x8000u : 0));
    long double x = 0;
    std::memcpy(&x, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &se, 2);
    return x;
  }
};
#endif

template <class T>
class property : public ::testing::Test {};
TYPED_TEST_SUITE(property, precisions);

TYPED_TEST(property, classification_agrees_with_cmath) {
  using T = TypeParam;
  pattern_source<T> source;
  // x87: the non-canonical encodings too (every binary128 encoding is canonical).
  if constexpr (std::is_same<T, long double>::value && lim<T>::digits == 64) source.canonical = false;
  int failures = 0;
  for (int i = 0; i < samples && failures < 10; ++i) {
    const T x = source.next();
    const bool ok = tr1::fpclassify(x) == code_of(std::fpclassify(x)) && tr1::isnan(x) == std::isnan(x) &&
                    tr1::isinf(x) == std::isinf(x) && tr1::isfinite(x) == std::isfinite(x) &&
                    tr1::isnormal(x) == std::isnormal(x) && tr1::signbit(x) == std::signbit(x);
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "classification differs at " << show(x) << ": code " << tr1::fpclassify(x) << " vs "
                    << code_of(std::fpclassify(x));
    }
  }
}

// C's step from x toward y != x. From a zero the step is the smallest subnormal with y's sign
// (mingw-w64's nextafterl keeps the sign of a negative zero instead).
template <class T>
T c_step(T x, T y) {
  if (x == 0 && !std::isnan(y)) return std::copysign(lim<T>::denorm_min(), y);
  return std::nextafter(x, y);
}

// C's nextafter with this library's definitions where they differ (see the top of the file).
template <class T>
T expected_nextafter(T x, T y) {
  if (std::isnan(y) && !std::isnan(x)) {
    // float_prior(x): -infinity has no finite value below it (the domain error's NaN).
    return x == -lim<T>::infinity() ? lim<T>::quiet_NaN() : c_step(x, -lim<T>::infinity());
  }
  if (x == y) return x;
  return c_step(x, y);
}

template <class T>
bool same_result(T expected, T actual) {
  if (std::isnan(expected)) return std::isnan(actual);
  if (expected == 0) return actual == 0;
  return same_bits(expected, actual);
}

TYPED_TEST(property, nextafter_agrees_with_the_c_library) {
  using T = TypeParam;
  pattern_source<T> source;
  int failures = 0;
  for (int i = 0; i < samples && failures < 10; ++i) {
    const T x = source.next();
    // y: random half of the time, otherwise a neighbour region of x or a special value.
    T y = source.next();
    switch (i % 4) {
      case 0:
        y = x;
        break;
      case 1:
        y = -y;
        break;
      default:
        break;
    }
    const T expected = expected_nextafter(x, y);
    const T actual = api<T>::nextafter(x, y);
    const T toward = api<T>::nexttoward(x, static_cast<long double>(y));
    if (!same_result(expected, actual) || !same_result(expected, toward)) {
      ++failures;
      ADD_FAILURE() << "nextafter(" << show(x) << ", " << show(y) << "): expected " << show(expected)
                    << ", got " << show(actual) << " / nexttoward " << show(toward);
    }
  }
}

TEST(property_toward, nexttowardf_agrees_with_the_c_library_for_long_double_targets) {
  pattern_source<float> floats;
  pattern_source<long double> wides;
  int failures = 0;
  for (int i = 0; i < samples && failures < 10; ++i) {
    const float x = floats.next();
    long double y = wides.next();
    if (i % 2) y = static_cast<long double>(x) + (wides.next() > 0 ? 1 : -1) * std::ldexp(1.0L, -40) * x;
    if (std::isnan(y) || static_cast<long double>(x) == y) continue;  // defined differently, see top
    const float expected = std::nexttoward(x, y);
    const float actual = zorvic_nexttowardf(x, y);
    if (!same_result(expected, actual)) {
      ++failures;
      ADD_FAILURE() << "nexttowardf(" << show(x) << ", " << show(y) << "): expected " << show(expected)
                    << ", got " << show(actual);
    }
  }
}

TYPED_TEST(property, rounding_agrees_with_the_c_library_on_finite_values) {
  using T = TypeParam;
  pattern_source<T> source;
  int failures = 0;
  for (int i = 0; i < samples && failures < 10; ++i) {
    T x = source.next();
    if (!std::isfinite(x)) continue;
    if (i % 2 && x != 0) x = std::ldexp(x, -std::ilogb(x) + static_cast<int>(i % 70));  // 1 .. 2^70
    errno = untouched_errno;
    bool ok = same_bits(std::round(x) + T(0), api<T>::round(x) + T(0)) &&  // round gives +0 for -0.x
              same_bits(std::trunc(x), api<T>::trunc(x));
    const T r = std::round(x);
    if (r >= -two_to<T>(63) && r < two_to<T>(63)) {
      ok = ok && api<T>::llround(x) == std::llround(x);
    }
    if (r >= static_cast<T>(LONG_MIN) && r < -static_cast<T>(LONG_MIN)) {
      ok = ok && api<T>::lround(x) == std::lround(x);
    }
    ok = ok && errno == untouched_errno;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "rounding differs at " << show(x);
    }
  }
}

}  // namespace
