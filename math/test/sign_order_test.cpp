// copysign, fmax and fmin: signed zeros, NaNs and the first-argument rule for equal values.
#include "math_api.hpp"

namespace {

using namespace zorvic_math_test;
namespace tr1 = zorvic::math::tr1;

template <class T>
class sign_order : public ::testing::Test {};
// Each test below is instantiated once per type in precisions, and the fixture itself holds no
// state.
TYPED_TEST_SUITE(sign_order, precisions);

TYPED_TEST(sign_order, copysign_moves_only_the_sign_bit) {
  using T = TypeParam;
  using A = api<T>;
  const T nan = lim<T>::quiet_NaN();
  const T inf = lim<T>::infinity();
  struct row {
    const char* what;
    T x, y, expected;
  };
  // Negative zeros are written -T(0) because the integer -0 is plain 0, so T(-0) would give +0.
  const row rows[] = {
      {"3, -0", T(3), -T(0), T(-3)},
      {"-3, +0", T(-3), T(0), T(3)},
      {"-3, -7 keeps x", T(-3), T(-7), T(-3)},
      {"+0, -1", T(0), T(-1), -T(0)},
      {"-0, +1", -T(0), T(1), T(0)},
      {"inf, -2", inf, T(-2), -inf},
      {"2, -NaN copies the NaN's sign", T(2), -nan, T(-2)},
      {"2, +NaN", T(-2), nan, T(2)},
      {"smallest subnormal, -inf", lim<T>::denorm_min(), -inf, -lim<T>::denorm_min()},
  };
  // Set once, before the loop: the single check at the end then covers the table rows and both NaN
  // calls.
  errno = untouched_errno;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Plain == is true for +0 against -0 and false for NaN against itself, so it could not judge
    // these rows.
    EXPECT_SAME_VALUE(r.expected, A::copysign(r.x, r.y));
  }
  // A NaN x keeps its payload and gets y's sign.
  const T payload = lim<T>::signaling_NaN();
  const T flipped = A::copysign(payload, T(-1));
  // signbit is needed because flipped < 0 is false for a NaN whatever its sign.
  EXPECT_TRUE(tr1::signbit(flipped));
  EXPECT_TRUE(same_bits(payload, A::copysign(flipped, T(1))));
  EXPECT_TRUE(std::isnan(flipped));
  EXPECT_EQ(errno, untouched_errno);
}

TYPED_TEST(sign_order, fmax_and_fmin_skip_nans_and_keep_the_first_of_equals) {
  using T = TypeParam;
  using A = api<T>;
  const T nan = lim<T>::quiet_NaN();
  const T inf = lim<T>::infinity();
  struct row {
    const char* what;
    T x, y, max, min;
  };
  // With zeros of opposite sign both functions return x, so fmin(+0, -0) is +0 and fmax(-0, +0) is
  // -0. The last row needs working subnormals: flushed to zero, its arguments would compare equal
  // and fmin would return x instead of y.
  const row rows[] = {
      {"NaN, 2", nan, T(2), T(2), T(2)},
      {"2, NaN", T(2), nan, T(2), T(2)},
      {"-NaN, -inf", -nan, -inf, -inf, -inf},
      {"NaN, NaN", nan, nan, nan, nan},
      {"+0, -0", T(0), -T(0), T(0), T(0)},
      {"-0, +0", -T(0), T(0), -T(0), -T(0)},
      {"1, 2", T(1), T(2), T(2), T(1)},
      {"2, 1", T(2), T(1), T(2), T(1)},
      {"-inf, inf", -inf, inf, inf, -inf},
      {"subnormal, -subnormal", lim<T>::denorm_min(), -lim<T>::denorm_min(), lim<T>::denorm_min(),
       -lim<T>::denorm_min()},
  };
  errno = untouched_errno;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_SAME_VALUE(r.max, A::fmax(r.x, r.y));
    EXPECT_SAME_VALUE(r.min, A::fmin(r.x, r.y));
  }
  EXPECT_EQ(errno, untouched_errno);
}

}  // namespace
