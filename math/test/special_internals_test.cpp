// White-box tests of the special functions: the stored coefficients are exactly the doubles
// their decimals name, and the internal kernels (sin_pi_product, the Lanczos ratios, the sign
// of lgamma) behave at their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "special_functions/elementary.hpp"
#include "special_functions/erf.hpp"
#include "special_functions/erf_tables.hpp"
#include "special_functions/gamma.hpp"
#include "special_functions/gamma_tables.hpp"

namespace {

namespace d = zorvic::math::detail;

// The shortest decimal that converts back to v.
std::string shortest(double v) {
  // The longest %.17g output of a double is 24 characters (sign, 17 digits, point, e-308), so 40
  // bytes hold it with its terminator.
  char buf[40];
  // Tries one more significant digit per pass and stops at the first text that reads back as v:
  // 0.5 stops at one digit. Seventeen digits recover any finite double, so a finite v always ends
  // with a matching text. A NaN never compares equal and leaves the 17-digit attempt in the
  // buffer.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// Compares representations, so unlike == it tells +0 from -0 and accepts two NaNs with the same
// bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each stored coefficient is the double its decimal converts to, and that decimal is the
// shortest form of the stored double.
template <std::size_t N>
void expect_table(const char* name, const double (&stored)[N], const char* const (&decimals)[N]) {
  // N is deduced from the stored array and from the braced list together, so a table that gains or
  // loses an entry stops compiling instead of being checked in part.
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(testing::Message() << name << "[" << i << "] = " << decimals[i]);
    // strtod converts at run time, so the stored bits are compared with the library's conversion
    // of the text and not with another compiled literal.
    EXPECT_TRUE(same_bits(stored[i], std::strtod(decimals[i], nullptr)));
    // Compares the converted values and not the texts, because %g picks its own notation: below
    // 1e-4 it switches to an exponent.
    EXPECT_EQ(std::strtod(shortest(stored[i]).c_str(), nullptr), std::strtod(decimals[i], nullptr));
    // One character of slack is allowed between the %g text and the listed decimal; anything
    // longer fails.
    EXPECT_LE(shortest(stored[i]).size(), std::string(decimals[i]).size() + 1);
  }
}

TEST(special_coefficients, erf_intervals_round_trip) {
  // Each Q list in this test starts with "1", so that entry must be exactly 1.0, bit for bit.
  expect_table("erf [1e-10, 0.5) P", d::erf_0_p,
               {"0.08343058921465318", "-0.3381651344593609", "-0.050999073514677744",
                "-0.007727583458021333", "-0.0003227801209646057"});
  expect_table(
      "erf [1e-10, 0.5) Q", d::erf_0_q,
      {"1", "0.455004033050794", "0.08752226001422525", "0.008585719250744061", "0.000370900071787748"});
  expect_table("erfc [0.5, 1.5) P", d::erfc_1_p,
               {"-0.09809059221628123", "0.17811466584112035", "0.19100369579677542", "0.08889003689678844",
                "0.01950490012512188", "0.0018042453829701423"});
  expect_table("erfc [0.5, 1.5) Q", d::erfc_1_q,
               {"1", "1.8475907098300222", "1.4262800484551132", "0.5780528048899024", "0.12385097467900864",
                "0.011338523357700142", "3.3751147248309467e-06"});
  expect_table("erfc [1.5, 2.5) P", d::erfc_2_p,
               {"-0.024350047620769845", "0.03865403750357072", "0.04394818964209516", "0.017567943631180208",
                "0.0032396240629084215", "0.00023583911559688073"});
  expect_table("erfc [1.5, 2.5) Q", d::erfc_2_q,
               {"1", "1.5399149494855244", "0.9824037091579202", "0.3257329247824444", "0.05639218374204782",
                "0.004103697239789046"});
  expect_table("erfc [2.5, 4.5) P", d::erfc_3_p,
               {"0.0029527671653097167", "0.013738442589635533", "0.008408076155555853",
                "0.0021282562091461863", "0.00025026996154479465", "1.1321240664884757e-05"});
  expect_table("erfc [2.5, 4.5) Q", d::erfc_3_q,
               {"1", "1.0421781416693843", "0.4425976594815631", "0.09584927263010615",
                "0.010598290648487654", "0.00047941126952171447"});
  expect_table("erfc [4.5, limit) P", d::erfc_4_p,
               {"0.006280571706269649", "0.01753898340524933", "-0.21265225287280423", "-0.68771768115365",
                "-2.5518551727311523", "-3.2272945176414374", "-2.817540111451338"});
  expect_table("erfc [4.5, limit) Q", d::erfc_4_q,
               {"1", "2.792577509805753", "11.056723792780016", "15.930646027911795", "22.93673765228806",
                "13.506417019180288", "5.484091822386417"});
}

// The first [0.5, 1.5) coefficient is the stored double -0x1.91c770d9d3c37p-4, one unit away
// from the double nearest to its exact decimal.
TEST(special_coefficients, erfc_first_coefficient_is_the_stored_double) {
  // The hexadecimal literal spells out the significand, so no decimal rounding takes part in the
  // expected value.
  EXPECT_TRUE(same_bits(d::erfc_1_p[0], -0x1.91c770d9d3c37p-4));
  const double nearest = std::strtod("-0.098090592216281240205", nullptr);
  EXPECT_FALSE(same_bits(d::erfc_1_p[0], nearest));
  // One step from the nearest double, towards 0 or towards -1, must land exactly on the stored
  // value. In [2^-4, 2^-3), where its magnitude lies, that step is 2^-56, about 1.4e-17, which is
  // why the two decimals differ only in their last digits.
  EXPECT_EQ(std::fabs(std::nextafter(nearest, 0.0) - d::erfc_1_p[0]) == 0 ||
                std::fabs(std::nextafter(nearest, -1.0) - d::erfc_1_p[0]) == 0,
            true);
}

TEST(special_coefficients, erf_tiny_constant_and_limits) {
  EXPECT_TRUE(same_bits(d::erf_tiny_c, std::strtod("0.003379167095512573896158903121545171688", nullptr)));
  EXPECT_EQ(shortest(d::erf_tiny_c), "0.0033791670955125737");
  // Keeping only the part above 1.125 gains precision: doubles near 0.0034 are 2^-61 apart, those
  // near 1.128 are 2^-52 apart, so the small constant carries nine more bits than the sum could.
  EXPECT_EQ(1.125 + d::erf_tiny_c, 1.1283791670955126);  // 2/sqrt(pi) to double precision
  // The decimal is written out in full because the limit is the single-precision value nearest
  // 5.8, not the double nearest 5.8.
  EXPECT_EQ(d::erf_limit, 5.80000019073486328125);
  for (double y : {d::erf_0_y, d::erfc_1_y, d::erfc_2_y, d::erfc_3_y, d::erfc_4_y}) {
    SCOPED_TRACE(y);
    // Narrowing to float drops the low 29 bits of the significand and widening is exact, so
    // equality holds only when those bits are zero.
    EXPECT_EQ(static_cast<double>(static_cast<float>(y)), y);  // single-precision offsets
  }
}

TEST(special_coefficients, lanczos_round_trip) {
  // Entry k belongs to z^k, which makes entry 12 the leading coefficient; the denominator check
  // below uses the same order.
  expect_table(
      "Lanczos N", d::lanczos_num,
      {"23531376880.41076", "42919803642.6491", "35711959237.35567", "17921034426.03721", "6039542586.352028",
       "1439720407.3117216", "248874557.86205417", "31426415.585400194", "2876370.6289353725",
       "186056.26539522348", "8071.672002365816", "210.82427775157936", "2.5066282746310002"});
  expect_table("Lanczos Ns", d::lanczos_num_scaled,
               {"56906521.913471565", "103794043.11634454", "86363131.2881386", "43338889.32467614",
                "14605578.087685067", "3481712.154980646", "601859.6171681099", "75999.29304014542",
                "6955.999602515376", "449.9445569063168", "19.519927882476175", "0.5098416655656676",
                "0.006061842346248907"});
  // Ns is N times e^-g.
  for (int k = 0; k < 13; ++k) {
    SCOPED_TRACE(k);
    // The quotient is compared with 1 so that one tolerance fits entries from 1e-2 to 1e11. For
    // the last entry, 0.0060618 / 2.5066283 is about 0.0024183, which is e^-g.
    EXPECT_NEAR(d::lanczos_num_scaled[k] / (d::lanczos_num[k] * std::exp(-d::lanczos_g)), 1, 1e-13);
  }
  EXPECT_EQ(d::lanczos_g, 6.024680040776729583740234375);
  // D is z(z+1)...(z+11): its coefficients are those of the product, converted exactly.
  double poly[13] = {1};
  // Each pass multiplies the polynomial by (z + r) in place. k runs downwards so that poly[k - 1]
  // still holds the previous product's coefficient. Starting from 1, r = 0 gives z and r = 1 gives
  // z + z^2.
  for (int r = 0; r < 12; ++r) {
    for (int k = 12; k >= 1; --k) poly[k] = poly[k - 1] + r * poly[k];
    poly[0] = r * poly[0];
  }
  // Exact equality is justified: the coefficients are non-negative integers that sum to 12! =
  // 479001600 (the product at z = 1), far below 2^53, so no step above rounds.
  for (int k = 0; k < 13; ++k) EXPECT_EQ(static_cast<double>(d::lanczos_denom[k]), poly[k]) << k;
}

TEST(special_coefficients, lgamma_near_12_sets_round_trip) {
  expect_table("set A P", d::lgamma_a_p,
               {"-0.01803556856784494", "0.02512664961998968", "0.049410315156753225", "0.0172491608709614",
                "-0.0002594535632054381", "-0.0005410098692152044", "-3.245886498259485e-05"});
  expect_table("set A Q", d::lgamma_a_q,
               {"1", "1.962029871977952", "1.4801966942423133", "0.5413914320717209", "0.09885042511280101",
                "0.008213096746488934", "0.00022493629192211576", "-2.2335276320861708e-07"});
  expect_table("set B P", d::lgamma_b_p,
               {"0.04906224540690395", "-0.09691175301595212", "-0.4149833583594954", "-0.4065671242119384",
                "-0.1584135863906922", "-0.024014982064857155", "-0.0010034668769627955"});
  expect_table("set B Q", d::lgamma_b_q,
               {"1", "3.0234982984646304", "3.4873958536072385", "1.9141558827442668", "0.5071377386143635",
                "0.05770397226904519", "0.001957681026011072"});
  expect_table("set C P", d::lgamma_c_p,
               {"-0.029232972183027003", "0.14421626775719232", "-0.14244039073863127", "0.05428096940550536",
                "-0.008505359768683364", "0.0004311713426792973"});
  expect_table("set C Q", d::lgamma_c_q,
               {"1", "-1.5016935605448505", "0.846973248876495", "-0.22009515181499575",
                "0.02558279715597587", "-0.0010066679553914337", "-8.271935218912905e-07"});
  // The offsets of the three sets must also survive a round trip through float.
  for (double y : {d::lgamma_a_y, d::lgamma_b_y, d::lgamma_c_y}) {
    EXPECT_EQ(static_cast<double>(static_cast<float>(y)), y) << y;
  }
}

TEST(special_coefficients, expm1_and_cbrt_round_trip) {
  expect_table("expm1 P", d::expm1_p,
               {"-0.028127670288085938", "0.5127818629906453", "-0.06310029069350198", "0.011638457975729296",
                "-0.00052143390687521", "2.1491399776965687e-05"});
  expect_table("expm1 Q", d::expm1_q,
               {"1", "-0.45442309511354756", "0.09085038957091171", "-0.010088963629815501",
                "0.0006300340747869227", "-1.7976570003654403e-05"});
  // This offset plus the first P entry, -0.0281276702880859375, is exactly 1, so the two constants
  // have to change together.
  EXPECT_EQ(d::expm1_y, 1.0281276702880859375);
  EXPECT_EQ(static_cast<double>(static_cast<float>(d::expm1_y)), d::expm1_y);
  expect_table("cbrt guess", d::cbrt_guess,
               {"0.37568269008611815", "1.3304968705558025", "-1.4897101632445036", "1.2875573098219835",
                "-0.6398703759826468", "0.13584489959258636"});
  expect_table("cbrt factors", d::cbrt_factors,
               {"0.6299605249474366", "0.7937005259840998", "1", "1.2599210498948732", "1.5874010519681996"});
  // Index r + 2 holds 2^(r/3): r = -2 is entry 0, 0.62996. Dividing by 3.0 matters, since integer
  // division would turn every exponent into 0. The comparison allows for the rounding of exp2.
  for (int r = -2; r <= 2; ++r) EXPECT_DOUBLE_EQ(d::cbrt_factors[r + 2], std::exp2(r / 3.0)) << r;
}

// Entries up to 22! are exact; beyond, each is the product with its index within rounding; the
// last is 170!.
TEST(special_coefficients, factorial_table) {
  EXPECT_EQ(d::factorial_table[0], 1);
  // 22! is 2^19 times an odd number of about 2.1e15, which fits in 53 bits; the odd part of 23! is
  // about 4.9e16 and does not. Up to here the product is therefore exact and can be compared with
  // ==.
  for (int k = 1; k <= 22; ++k) EXPECT_EQ(d::factorial_table[k], d::factorial_table[k - 1] * k) << k;
  for (int k = 23; k <= 170; ++k) {
    EXPECT_NEAR(d::factorial_table[k] / (d::factorial_table[k - 1] * k), 1, 1e-15) << k;
  }
  EXPECT_EQ(d::factorial_table[170], 7.257415615307999e306);
  // tgamma of an integer below 170 is the table entry itself.
  for (int z = 1; z < 170; ++z) EXPECT_EQ(d::gamma_core(z), d::factorial_table[z - 1]) << z;
}

TEST(special_kernels, sin_pi_product) {
  // The kernel returns z sin(pi z). At half-integers the sine is exactly 1 or -1, so the result
  // must be z or -z with no rounding.
  EXPECT_EQ(d::sin_pi_product(0.5), 0.5);
  EXPECT_EQ(d::sin_pi_product(-0.5), 0.5);  // even in z
  EXPECT_EQ(d::sin_pi_product(1.5), -1.5);
  EXPECT_EQ(d::sin_pi_product(-1.5), -1.5);
  EXPECT_EQ(d::sin_pi_product(2.5), 2.5);
  EXPECT_DOUBLE_EQ(d::sin_pi_product(2.25), 2.25 * std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(d::sin_pi_product(1.75), -1.75 * std::sqrt(0.5));
  // Next to an integer the distance is exact, so the relative accuracy stays.
  const double near3 = 3 + 0x1p-40;
  // sin(pi (3 + e)) is -sin(pi e). Forming pi * near3 first would round at about 1e-15 while the
  // sine is only about 2.9e-12, leaving just the first few digits correct.
  EXPECT_DOUBLE_EQ(d::sin_pi_product(near3), -near3 * std::sin(3.141592653589793 * 0x1p-40));
  // The parity of integers beyond the range of int.
  EXPECT_EQ(d::sin_pi_product(0x1p40 + 0.5), 0x1p40 + 0.5);
  // The integer part 2^40 + 1 is odd, so the sign flips compared with the even 2^40 above.
  EXPECT_EQ(d::sin_pi_product(0x1p40 + 1.5), -(0x1p40 + 1.5));
  // Doubles just below 2^52 are 0.5 apart, so this is the largest one with a fraction. Its integer
  // part 2^52 - 1 is odd, hence the minus sign.
  EXPECT_EQ(d::sin_pi_product(0x1p52 - 0.5), -(0x1p52 - 0.5));
}

TEST(special_kernels, lanczos_ratio_agrees_at_the_horner_switch) {
  // z <= 1 evaluates in z, above in 1/z: the two forms meet at 1.
  const double at = d::lanczos_ratio(1);
  // The next double after 1 is the smallest argument that takes the 1/z form, so any real
  // difference in value between the two forms shows here.
  const double above = d::lanczos_ratio(std::nextafter(1.0, 2.0));
  EXPECT_NEAR(above / at, 1, 1e-14);
  EXPECT_NEAR(d::lanczos_ratio_scaled(1) / (at * std::exp(-d::lanczos_g)), 1, 1e-14);
  // For large z both polynomials are their leading coefficients: N12/D12.
  EXPECT_NEAR(d::lanczos_ratio(1e300), d::lanczos_num[12], 1e-15);
  // Evaluated in powers of z, both polynomials would overflow from about 1e26 on, as z^12 passes
  // 1e308, and give inf/inf, a NaN.
  EXPECT_TRUE(std::isfinite(d::lanczos_ratio(1e308)));
}

TEST(special_kernels, lgamma_sign) {
  struct row {
    double z;
    int sign;
  };
  // Gamma changes sign at every pole: negative on (-1, 0), positive on (-2, -1), and so on. -25.5
  // lies above the even integer -26 and is positive, -26.5 lies above -27 and is negative. The
  // tiny arguments take the sign of z.
  for (const row& r : {row{0.5, 1}, row{3, 1}, row{200, 1}, row{-0.5, -1}, row{-1.5, 1}, row{-2.5, -1},
                       row{-1e-20, -1}, row{1e-20, 1}, row{-25.5, 1}, row{-26.5, -1}}) {
    SCOPED_TRACE(r.z);
    // 0 is neither valid sign, so a call that leaves s unwritten fails the check.
    int s = 0;
    const double v = d::lgamma_core(r.z, &s);
    EXPECT_EQ(s, r.sign);
    // Cross-checks the table with the standard library. At 200 tgamma overflows to +inf, whose
    // sign bit is still clear.
    EXPECT_EQ(s, std::signbit(std::tgamma(r.z)) ? -1 : 1);
    // The 1e-300 keeps the bound above zero even when v is 0.
    EXPECT_NEAR(v, std::lgamma(r.z), 1e-12 * std::fabs(v) + 1e-300);
  }
}

// lgamma_near_12 is exactly 0 at 1 and 2 and carries the zeros: close to them the value keeps
// its relative accuracy.
TEST(special_kernels, lgamma_near_12_at_its_zeros) {
  // The caller passes z - 1 and z - 2 along with z; at a zero of ln Gamma one of the two is
  // exactly 0.
  EXPECT_EQ(d::lgamma_near_12(1, 0, -1), 0);
  EXPECT_EQ(d::lgamma_near_12(2, 1, 0), 0);
  // 1 + 2^-30 is representable, so z - 1 gives back exactly 2^-30. The neglected second-order term
  // is about 1.3e-9 of the value, inside the 1e-8 tolerance.
  const double z = 1 + 0x1p-30;
  // ln Gamma(1 + e) = -gamma e + O(e^2)
  EXPECT_NEAR(d::lgamma_near_12(z, z - 1, z - 2) / (-0.5772156649015329 * 0x1p-30), 1, 1e-8);
  // Here w - 2 is the exact small difference, and the second-order term is about 7e-10 of the
  // value.
  const double w = 2 + 0x1p-30;
  // ln Gamma(2 + e) = (1 - gamma) e + O(e^2)
  EXPECT_NEAR(d::lgamma_near_12(w, w - 1, w - 2) / ((1 - 0.5772156649015329) * 0x1p-30), 1, 1e-8);
}

}  // namespace
