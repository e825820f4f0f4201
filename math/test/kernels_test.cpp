// White-box tests of the kernels the special functions share: the error policy and its sites,
// narrow_result for the three result types, poly_even_odd, itrunc and smallest_step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "detail/error_policy.hpp"
#include "detail/float_next.hpp"
#include "detail/narrow_result.hpp"
#include "detail/poly_even_odd.hpp"
#include "detail/round.hpp"
#include "detail/to_integer.hpp"
#include "detail/trunc.hpp"
#include "zorvic/config.hpp"

#if defined(ZORVIC_ARCH_X86_64)
#  include <xmmintrin.h>
#endif

namespace {

namespace d = zorvic::math::detail;
// Differs from 0, EDOM and ERANGE, so a test can tell an errno left alone from one that was
// cleared or set.
constexpr int untouched_errno = 12345;
constexpr const char* tgamma_site = "zorvic::math::tgamma<%1%>(%1%)";

// errno is cleared before each call; otherwise a call that failed to set it could pass on the
// value left by the one before, as several in a row expect the same code.
TEST(error_policy, each_kind_sets_its_errno_and_yields_its_value) {
  // One site of kind domain goes to every raise function below, so value and errno must follow
  // from the function called and not from the site's kind.
  const d::error_site site{d::error_kind::domain, "f<%1%>(%1%)", nullptr};
  errno = 0;
  EXPECT_TRUE(std::isnan(d::raise_domain_error<double>(site, 1.0)));
  EXPECT_EQ(errno, EDOM);
  errno = 0;
  // A pole is reported like a domain error, with NaN and EDOM, not with the infinity and ERANGE
  // that the C library commonly uses for poles.
  EXPECT_TRUE(std::isnan(d::raise_pole_error<float>(site, 0.0)));
  EXPECT_EQ(errno, EDOM);
  errno = 0;
  EXPECT_EQ(d::raise_overflow_error<double>(site), std::numeric_limits<double>::infinity());
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  // Kept in a variable because -0.0f == 0.0f: the equality check alone would accept a negative
  // zero, so the sign is tested separately.
  const float zero = d::raise_underflow_error<float>(site);
  EXPECT_EQ(zero, 0.0f);
  EXPECT_FALSE(std::signbit(zero));
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  // The subnormal argument comes back unchanged; the error is signalled through errno alone.
  EXPECT_EQ(d::raise_denormal_error<double>(site, 1e-310), 1e-310);
  EXPECT_EQ(errno, ERANGE);

  // The template argument of raise_rounding_error is the result type, so one double argument has
  // two expected answers: real for a double result and integer for an int result.
  struct row {
    const char* what;
    double arg;
    double real;
    int integer;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sole question is whether the argument is greater than 0: if so the result is the type's
  // largest value, otherwise its lowest. NaN compares false and therefore lands on the lowest
  // value, which the NaN row of the itrunc test relies on too.
  const row rows[] = {{"positive", 5.0, DBL_MAX, INT_MAX},
                      {"negative", -5.0, -DBL_MAX, INT_MIN},
                      {"NaN is not > 0", nan, -DBL_MAX, INT_MIN},
                      {"zero is not > 0", 0.0, -DBL_MAX, INT_MIN}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = 0;
    EXPECT_EQ(d::raise_rounding_error<double>(site, r.arg), r.real);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(d::raise_rounding_error<int>(site, r.arg), r.integer);
    EXPECT_EQ(errno, ERANGE);
  }
  errno = 0;
  EXPECT_EQ(d::raise_rounding_error<long double>(site, 1.0), LDBL_MAX);
}

TEST(error_policy, sites_name_their_function_and_message) {
  struct row {
    // A reference, so the row looks at the shared site object itself and not at a copy.
    const d::error_site& site;
    d::error_kind kind;
    const char* function;
    const char* message;
  };
  const char* rounding = "Value %1% can not be represented in the target integer type.";
  // The function strings are part of the contract, including that the rounding sites carry the
  // namespace and the float_next and float_prior sites do not. The %1% placeholders must still be
  // unexpanded at this stage.
  const row rows[] = {
      {d::round_not_finite, d::error_kind::rounding, "zorvic::math::round<%1%>(%1%)", rounding},
      {d::trunc_not_finite, d::error_kind::rounding, "zorvic::math::trunc<%1%>(%1%)", rounding},
      {d::lround_out_of_range, d::error_kind::rounding, "zorvic::math::lround<%1%>(%1%)", rounding},
      {d::llround_out_of_range, d::error_kind::rounding, "zorvic::math::llround<%1%>(%1%)", rounding},
      {d::itrunc_out_of_range, d::error_kind::rounding, "zorvic::math::itrunc<%1%>(%1%)", rounding},
      {d::float_next_not_finite, d::error_kind::domain, "float_next<%1%>(%1%)",
       "Argument must be finite, but got %1%"},
      {d::float_next_overflow, d::error_kind::overflow, "float_next<%1%>(%1%)", "Overflow Error"},
      {d::float_prior_not_finite, d::error_kind::domain, "float_prior<%1%>(%1%)",
       "Argument must be finite, but got %1%"},
      {d::float_prior_overflow, d::error_kind::overflow, "float_prior<%1%>(%1%)", "Overflow Error"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.function);
    EXPECT_EQ(r.site.kind, r.kind);
    EXPECT_STREQ(r.site.function, r.function);
    // Compares the characters, since equal literals from different translation units may have
    // different addresses. The not-finite sites also show that message_of does not simply return
    // the kind's default: a domain error's default text, checked below, is another one.
    EXPECT_STREQ(d::message_of(r.site), r.message);
  }
  EXPECT_STREQ(d::default_message(d::error_kind::domain), "Domain Error evaluating function at %1%");
  EXPECT_STREQ(d::default_message(d::error_kind::pole), "Evaluation of function at pole %1%");
  EXPECT_STREQ(d::default_message(d::error_kind::underflow), "Underflow Error");
  EXPECT_STREQ(d::default_message(d::error_kind::denormal), "Denorm Error");
}

TEST(narrow_result, double_results) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    const char* what;
    double r, expected;
    int err;  // 0: untouched
  };
  // The value passes through unchanged in each row; just errno varies. DBL_MIN and DBL_MAX are
  // inside the accepted range, and zero is exempt from the subnormal check, so an exact zero is
  // not reported as an underflow.
  const row rows[] = {
      {"ordinary", 1.5, 1.5, 0},
      {"zero", 0.0, 0.0, 0},
      {"smallest normal", DBL_MIN, DBL_MIN, 0},
      {"largest finite", DBL_MAX, DBL_MAX, 0},
      {"+inf", inf, inf, ERANGE},
      {"-inf", -inf, -inf, ERANGE},
      {"subnormal", 1e-310, 1e-310, ERANGE},
      {"negative subnormal", -1e-310, -1e-310, ERANGE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_EQ(d::narrow_result<double>(r.r, tgamma_site), r.expected);
    EXPECT_EQ(errno, r.err == 0 ? untouched_errno : r.err);
  }
  // NaN needs its own check because it compares unequal to itself. It passes through without an
  // error: reporting it is left to whoever produced it.
  errno = untouched_errno;
  EXPECT_TRUE(std::isnan(d::narrow_result<double>(std::nan(""), tgamma_site)));
  EXPECT_EQ(errno, untouched_errno);
}

TEST(narrow_result, float_results) {
  const float inf = std::numeric_limits<float>::infinity();
  // The excess over FLT_MAX is about 2^98, while floats there are 2^104 apart, so rounding to
  // nearest gives FLT_MAX again. ERANGE is still expected, which means the range test must look at
  // the double before the conversion.
  const double above_max_rounding_down = static_cast<double>(FLT_MAX) * (1 + 0x1p-30);
  struct row {
    const char* what;
    double r;
    float expected;
    // Set where the result must be +0. A plain conversion of -1e-46 would give -0, which EXPECT_EQ
    // cannot tell from +0.
    bool plus_zero;
    int err;
  };
  // The smallest float subnormal is about 1.4e-45. 1e-46 is less than half of that and rounds to
  // zero, whereas 1e-40 survives with reduced precision; both count as ERANGE. 1e-310 is already
  // subnormal as a double and vanishes in the same way.
  const row rows[] = {
      {"ordinary", 0.5, 0.5f, false, 0},
      {"float smallest normal", static_cast<double>(FLT_MIN), FLT_MIN, false, 0},
      {"beyond the float range", 1e39, inf, false, ERANGE},
      {"beyond, negative", -1e39, -inf, false, ERANGE},
      {"just beyond, rounds to the largest float", above_max_rounding_down, FLT_MAX, false, ERANGE},
      {"double infinity", std::numeric_limits<double>::infinity(), inf, false, ERANGE},
      {"lost in float", 1e-46, 0.0f, true, ERANGE},
      {"lost in float, negative: +0", -1e-46, 0.0f, true, ERANGE},
      {"float subnormal", 1e-40, static_cast<float>(1e-40), false, ERANGE},
      {"a double subnormal is lost in float", 1e-310, 0.0f, true, ERANGE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    const float got = d::narrow_result<float>(r.r, tgamma_site);
    EXPECT_EQ(got, r.expected);
    if (r.plus_zero) {
      EXPECT_FALSE(std::signbit(got));
    }
    EXPECT_EQ(errno, r.err == 0 ? untouched_errno : r.err);
  }
  errno = untouched_errno;
  EXPECT_TRUE(std::isnan(d::narrow_result<float>(std::nan(""), tgamma_site)));
  EXPECT_EQ(errno, untouched_errno);
}

// The long double special functions return the double library's results and errno.
TEST(narrow_result, long_double_results_are_the_double_ones) {
  // 1e-310 and -1e-320 are subnormal as doubles but well inside the normal range of long double.
  // They would raise no error if the long double version applied its own type's limits. NaN is
  // absent because the loop compares with equality.
  const double values[] = {1.5, 1e-310, -1e-320, DBL_MIN, DBL_MAX, std::numeric_limits<double>::infinity(),
                           0.0};
  for (double v : values) {
    SCOPED_TRACE(v);
    errno = untouched_errno;
    const double expected = d::narrow_result<double>(v, tgamma_site);
    // Saved before errno is reset for the second call, which has to reproduce it.
    const int expected_errno = errno;
    errno = untouched_errno;
    EXPECT_EQ(d::narrow_result<long double>(v, tgamma_site), static_cast<long double>(expected));
    EXPECT_EQ(errno, expected_errno);
  }
}

TEST(poly_even_odd, even_and_odd_chains) {
  // 1 + 2t + 3t^2 + 4t^3 + 5t^4 + 6t^5 + 7t^6 at t = 2 is 1 + 4 + 12 + 32 + 80 + 192 + 448.
  constexpr double c7[] = {1, 2, 3, 4, 5, 6, 7};
  // Being inside static_assert, the call must stay usable in constant expressions. These
  // coefficients and arguments make every step exact, so the order of evaluation cannot affect the
  // checks at this point.
  static_assert(d::poly_even_odd(c7, 2.0) == 769.0, "seven coefficients");
  constexpr double c6[] = {1, 2, 3, 4, 5, 6};
  static_assert(d::poly_even_odd(c6, 2.0) == 321.0, "six coefficients");
  constexpr double c2[] = {3, -1};
  static_assert(d::poly_even_odd(c2, 0.5) == 2.5, "two coefficients");
  constexpr double c1[] = {4};
  // With one coefficient there is no odd part, so t = 9 must not influence the result.
  static_assert(d::poly_even_odd(c1, 9.0) == 4.0, "one coefficient");
  // The order: E(s) + t*O(s), not Horner in t. With t = 1 + 2^-30 the two orders round apart.
  const double t = 1 + 0x1p-30;
  // The exact square is 1 + 2^-29 + 2^-60; the last term does not fit in a double and is rounded
  // away. Going through s therefore loses something that Horner's scheme in t would lose
  // elsewhere.
  const double s = t * t;
  const double c[] = {0.1, 0.7, 0.3, 0.9, 0.2};
  // Written with the same grouping as the kernel: coefficients 0, 2 and 4 form the even chain, 1
  // and 3 the odd one. The comparison is exact, so regrouping either side can break it even if the
  // result stays equally accurate.
  const double expected = ((0.2 * s + 0.3) * s + 0.1) + t * (0.9 * s + 0.7);
  EXPECT_EQ(d::poly_even_odd(c, t), expected);
  const float cf[] = {0.25f, 0.5f, 1.0f};
  // Float coefficients and argument: 0.25 + 0.5 * 2 + 1 * 4 = 5.25, again without rounding.
  EXPECT_EQ(d::poly_even_odd(cf, 2.0f), 5.25f);
}

TEST(itrunc, truncates_within_int_and_reports_outside) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    const char* what;
    double x;
    int expected;
    int err;
  };
  // The range applies to the truncated value, not to the argument: 2147483647.9 lies above INT_MAX
  // but truncates to it and is accepted, and the negative end works likewise down to, but not
  // including, -2147483649. Beyond that the result saturates on the argument's side, with NaN
  // going to INT_MIN.
  const row rows[] = {
      {"2147483647.9", 2147483647.9, INT_MAX, 0},
      {"-2147483648.9", -2147483648.9, INT_MIN, 0},
      {"-0.5", -0.5, 0, 0},
      {"170.5", 170.5, 170, 0},
      {"2^31", 2147483648.0, INT_MAX, ERANGE},
      {"-2^31 - 1", -2147483649.0, INT_MIN, ERANGE},
      {"1e300", 1e300, INT_MAX, ERANGE},
      {"+inf", inf, INT_MAX, ERANGE},
      {"-inf", -inf, INT_MIN, ERANGE},
      {"NaN", std::nan(""), INT_MIN, ERANGE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    EXPECT_EQ(d::itrunc(r.x), r.expected);
    EXPECT_EQ(errno, r.err == 0 ? untouched_errno : r.err);
  }
  errno = untouched_errno;
  // Floats near 2^31 are at least 128 apart, so this literal is already exactly -2^31. The long
  // double below keeps its fraction and is really truncated. One errno check covers both calls.
  EXPECT_EQ(d::itrunc(-2147483648.5f), INT_MIN);
  EXPECT_EQ(d::itrunc(2147483647.75L), INT_MAX);
  EXPECT_EQ(errno, untouched_errno);
}

TEST(smallest_step, is_the_smallest_subnormal_when_subnormals_work) {
  EXPECT_EQ(d::smallest_step<float>(), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(d::smallest_step<double>(), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(d::smallest_step<long double>(), std::numeric_limits<long double>::denorm_min());
  // The threshold is 2^(p+1) times the smallest normal: for double 2^(-1022 + 54) = 2^-968, for
  // float 2^(-126 + 25) = 2^-101.
  EXPECT_EQ(d::neighbour_traits<double>::scaled_below, 0x1p-968);
  EXPECT_EQ(d::neighbour_traits<float>::scaled_below, 0x1p-101f);
  // 2^(p+1) above the smallest normal 2^-16382: p = 64 (x87) or 113 (binary128).
  EXPECT_EQ(d::neighbour_traits<long double>::scaled_below,
            std::numeric_limits<long double>::digits == 64 ? 0x1p-16317L : 0x1p-16268L);
}

// The ends of float_next and float_prior that nextafter cannot reach (nextafter never steps up
// from +infinity or down from -infinity).
template <class T>
void check_neighbour_ends() {
  using lim = std::numeric_limits<T>;
  struct row {
    const char* what;
    // A plain function pointer lets one loop run both directions; float_next<T> and float_prior<T>
    // must therefore keep the signature T(T).
    T (*fn)(T);
    T x;
    T expected;
    int err;  // 0: untouched
  };
  // The second five rows mirror the first five with signs reversed. Stepping from an infinity back
  // into the range is no error, stepping from the largest finite value out of it is ERANGE, and a
  // step beyond infinity is EDOM. Either zero steps straight to the smallest subnormal, without a
  // stop at the other zero.
  const row rows[] = {
      {"next(+inf)", d::float_next<T>, lim::infinity(), lim::quiet_NaN(), EDOM},
      {"next(NaN)", d::float_next<T>, lim::quiet_NaN(), lim::quiet_NaN(), EDOM},
      {"next(-inf)", d::float_next<T>, -lim::infinity(), -lim::max(), 0},
      {"next(max)", d::float_next<T>, lim::max(), lim::infinity(), ERANGE},
      {"next(-0)", d::float_next<T>, -T(0), lim::denorm_min(), 0},
      {"prior(-inf)", d::float_prior<T>, -lim::infinity(), lim::quiet_NaN(), EDOM},
      {"prior(NaN)", d::float_prior<T>, lim::quiet_NaN(), lim::quiet_NaN(), EDOM},
      {"prior(+inf)", d::float_prior<T>, lim::infinity(), lim::max(), 0},
      {"prior(-max)", d::float_prior<T>, -lim::max(), -lim::infinity(), ERANGE},
      {"prior(+0)", d::float_prior<T>, T(0), -lim::denorm_min(), 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    errno = untouched_errno;
    const T got = r.fn(r.x);
    // A NaN expectation cannot be checked with equality, so it takes its own branch. The errno
    // check after it applies to both.
    if (std::isnan(r.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, r.expected);
    }
    EXPECT_EQ(errno, r.err == 0 ? untouched_errno : r.err);
  }
}

TEST(float_next, ends_of_the_range_and_non_finite_arguments) {
  check_neighbour_ends<float>();
  check_neighbour_ends<double>();
  check_neighbour_ends<long double>();
}

#if defined(ZORVIC_ARCH_X86_64)
// With SSE flush-to-zero and denormals-are-zero the smallest normal halved is 0: the neighbours
// of zero become the smallest normals. (x87 arithmetic, used for long double, has no such mode.)
TEST(smallest_step, is_the_smallest_normal_when_subnormals_flush_to_zero) {
  // The control register belongs to the thread, so its old value is kept to undo the change for
  // the tests that follow.
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
  // All results are collected while the mode is on and compared later. smallest_step has to find
  // the mode out at run time: a constant, or a value remembered from an earlier call in normal
  // mode, would give the subnormal and fail here.
  const double step = d::smallest_step<double>();
  const float step_f = d::smallest_step<float>();
  const double next = d::float_next(0.0);
  const double prior = d::float_prior(-0.0);
  // Restored before the first expectation, so that the comparisons and the test framework run with
  // ordinary arithmetic.
  _mm_setcsr(saved);
  EXPECT_EQ(step, DBL_MIN);
  EXPECT_EQ(step_f, FLT_MIN);
  EXPECT_EQ(next, DBL_MIN);
  EXPECT_EQ(prior, -DBL_MIN);
}
#elif defined(ZORVIC_ARCH_AARCH64)
// With FPCR.FZ (bit 24) float and double subnormals flush to zero: the neighbours of zero become
// the smallest normals. (binary128 long double is computed in software, which has no such mode.)
TEST(smallest_step, is_the_smallest_normal_when_subnormals_flush_to_zero) {
  std::uint64_t saved;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
  // Just bit 24 is added; rounding mode and the other control bits keep their values.
  const std::uint64_t flush = saved | (std::uint64_t{1} << 24);
  __asm__ __volatile__("msr fpcr, %0" : : "r"(flush));
  const double step = d::smallest_step<double>();
  const float step_f = d::smallest_step<float>();
  const double next = d::float_next(0.0);
  const double prior = d::float_prior(-0.0);
  // Taken under the same mode to show that long double still gets its subnormal step while float
  // and double do not.
  const long double step_l = d::smallest_step<long double>();
  // As on x86, the mode ends before anything is compared.
  __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
  EXPECT_EQ(step, DBL_MIN);
  EXPECT_EQ(step_f, FLT_MIN);
  EXPECT_EQ(next, DBL_MIN);
  EXPECT_EQ(prior, -DBL_MIN);
  EXPECT_EQ(step_l, LDBL_TRUE_MIN);
}
#endif

}  // namespace
