// Rational approximations of erf and erfc: on each interval of z the function is
// Y + P(t)/Q(t) at the interval's variable t (evaluated with poly_even_odd); every Y is exactly
// representable in single precision. Decimals are the shortest forms of the stored doubles.
#ifndef ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_TABLES_HPP
#define ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_TABLES_HPP

namespace zorvic {
namespace math {
namespace detail {

// 0 < z < 1e-10: erf(z) = 1.125 z + c z, 1.125 + c being 2/sqrt(pi) to double precision.
constexpr double erf_tiny_limit = 1e-10;
constexpr double erf_tiny_c = 0.0033791670955125737;

// 1e-10 <= z < 0.5: erf(z) = z (Y + P(z^2)/Q(z^2)).
constexpr double erf_0_y = 1.044948577880859375;
constexpr double erf_0_p[5] = {0.08343058921465318, -0.3381651344593609, -0.050999073514677744,
                               -0.007727583458021333, -0.0003227801209646057};
constexpr double erf_0_q[5] = {1, 0.455004033050794, 0.08752226001422525, 0.008585719250744061,
                               0.000370900071787748};

// 0.5 <= z < 1.5: erfc(z) = exp(-z^2)/z (Y + P(z - 0.5)/Q(z - 0.5)). The first P coefficient is
// -0x1.91c770d9d3c37p-4, one unit away from the double nearest its exact decimal.
constexpr double erfc_1_y = 0.405935764312744140625;
constexpr double erfc_1_p[6] = {-0.09809059221628123, 0.17811466584112035, 0.19100369579677542,
                                0.08889003689678844,  0.01950490012512188, 0.0018042453829701423};
constexpr double erfc_1_q[7] = {1,
                                1.8475907098300222,
                                1.4262800484551132,
                                0.5780528048899024,
                                0.12385097467900864,
                                0.011338523357700142,
                                3.3751147248309467e-06};

// 1.5 <= z < 2.5: t = z - 1.5.
constexpr double erfc_2_y = 0.50672817230224609375;
constexpr double erfc_2_p[6] = {-0.024350047620769845, 0.03865403750357072,   0.04394818964209516,
                                0.017567943631180208,  0.0032396240629084215, 0.00023583911559688073};
constexpr double erfc_2_q[6] = {
    1, 1.5399149494855244, 0.9824037091579202, 0.3257329247824444, 0.05639218374204782, 0.004103697239789046};

// 2.5 <= z < 4.5: t = z - 3.5.
constexpr double erfc_3_y = 0.5405750274658203125;
constexpr double erfc_3_p[6] = {0.0029527671653097167, 0.013738442589635533,   0.008408076155555853,
                                0.0021282562091461863, 0.00025026996154479465, 1.1321240664884757e-05};
constexpr double erfc_3_q[6] = {1,
                                1.0421781416693843,
                                0.4425976594815631,
                                0.09584927263010615,
                                0.010598290648487654,
                                0.00047941126952171447};

// 4.5 <= z < limit: t = 1/z.
constexpr double erfc_4_y = 0.5579090118408203125;
constexpr double erfc_4_p[7] = {0.006280571706269649, 0.01753898340524933, -0.21265225287280423,
                                -0.68771768115365,    -2.5518551727311523, -3.2272945176414374,
                                -2.817540111451338};
constexpr double erfc_4_q[7] = {1,
                                2.792577509805753,
                                11.056723792780016,
                                15.930646027911795,
                                22.93673765228806,
                                13.506417019180288,
                                5.484091822386417};

// z*z beyond which (exp(-z*z)/z)*f rounds to +0 for every z of the last interval (f < 0.6):
// exp(-744) is two smallest subnormals, and z > 27.27 there.
constexpr double erfc_vanishing_square = 744;

// From these on erfc is 0 (complement) and erf is 1; the erf limit is the float 5.8f.
constexpr double erfc_limit = 28;
constexpr double erf_limit = static_cast<double>(5.8f);

}  // namespace detail
}  // namespace math
}  // namespace zorvic

#endif  // ZORVIC_MATH_SPECIAL_FUNCTIONS_ERF_TABLES_HPP
