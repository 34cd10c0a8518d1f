#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "RealFft.h"

using namespace brindle;

namespace {

// The non-negative half of the DFT of `x`, summed directly in double precision
// from a table of the M roots (k * n taken mod M keeps every angle exact).
std::vector<std::complex<double>> directDft(const std::vector<float>& x) {
    const size_t m = x.size();
    std::vector<std::complex<double>> roots(m);
    for (size_t j = 0; j < m; ++j)
        roots[j] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j) / m);
    std::vector<std::complex<double>> out(m / 2 + 1);
    for (size_t k = 0; k <= m / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < m; ++n) sum += static_cast<double>(x[n]) * roots[(k * n) % m];
        out[k] = sum;
    }
    return out;
}

class RealFftLength : public ::testing::TestWithParam<int> {};

TEST_P(RealFftLength, ForwardMatchesDirectSumAndInverseGivesLengthTimesInput) {
    const int m = GetParam();
    std::mt19937 rng(static_cast<unsigned>(m));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(m);
    for (float& v : x) v = uniform(rng);

    RealFftPlanPtr plan = real_fft_alloc(m);
    ASSERT_TRUE(plan);
    EXPECT_EQ(real_fft_length(plan.get()), m);

    // NaN everywhere first, so a bin the transform forgets to write shows.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::complex<float>> spectrum(m / 2 + 1, {nan, nan});
    real_fft_forward(plan.get(), x.data(), spectrum.data());

    // Single-precision rounding grows like sqrt(M) for inputs of magnitude 1.
    const double tolerance = 2e-6 * std::sqrt(static_cast<double>(m)) * std::log2(2.0 * m);
    const std::vector<std::complex<double>> expected = directDft(x);
    double worst = 0.0;
    for (int k = 0; k <= m / 2; ++k) {
        const double error = std::abs(std::complex<double>(spectrum[k]) - expected[k]);
        if (!(error <= worst)) worst = error;  // NaN wins
    }
    EXPECT_LE(worst, tolerance);
    EXPECT_EQ(spectrum[0].imag(), 0.0f);
    EXPECT_EQ(spectrum[m / 2].imag(), 0.0f);

    std::vector<float> back(m, nan);
    real_fft_inverse(plan.get(), spectrum.data(), back.data());
    double worstBack = 0.0;
    for (int n = 0; n < m; ++n) {
        const double error = std::abs(static_cast<double>(back[n]) - static_cast<double>(m) * x[n]);
        if (!(error <= worstBack)) worstBack = error;
    }
    EXPECT_LE(worstBack, tolerance * std::sqrt(static_cast<double>(m)));
}

// Powers of two; each kernel radix alone (3, 5, 6, 7); primes above 7 that need
// the direct sum (11, 13, and 13 x 17 in 884); the noise reducer's lengths at
// 44.1 kHz (882 = 7 x 7 x 6 x 3), 48 kHz and 8 kHz; M = 2, whose half is 1 point.
// The passes run four butterflies at a time along the sub-transforms (k) or
// along the groups (c), one at a time when both are shorter than four: in
// 81 = 3^4 the groups are apart by 1 and by 3 and the sub-transforms 9 and 27
// long, in 125 = 5^3 the 5-point ones overlap their last four; the direct sum
// runs along k in 44 = 4 x 11, along c and k in 529 = 23 x 23, and alone
// in 1009, 13 and 11.
INSTANTIATE_TEST_SUITE_P(Lengths, RealFftLength,
                         ::testing::Values(2, 4, 8, 16, 32, 64, 256, 4096, 6, 10, 12, 14, 22, 26,
                                           420, 1764, 884, 1920, 320, 162, 250, 88, 1058, 2018),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = "M";
                             name += std::to_string(info.param);
                             return name;
                         });

TEST(RealFft, RefusesLengthsThatAreNotPositiveAndEven) {
    for (int m : {1, 3, 1763, 0, -2}) EXPECT_FALSE(real_fft_alloc(m)) << m;
}

}  // namespace
