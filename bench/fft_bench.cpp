// Times one forward + inverse real transform of the noise reducer's length
// (1764 points, 20 ms at 44.1 kHz) with our FFT and with FFTW (measured plans).
// Not a test: it prints numbers.
//   fft_bench [LENGTH]
#include <fftw3.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "RealFft.h"

namespace {

// Runs `pair` until about half a second has passed, best of five, in ns per call.
template <typename F>
double nsPerPair(F&& pair) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 1000; ++i) pair();
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        long count = 0;
        const auto start = Clock::now();
        auto now = start;
        while (now - start < std::chrono::milliseconds(100)) {
            for (int i = 0; i < 100; ++i) pair();
            count += 100;
            now = Clock::now();
        }
        const double ns = std::chrono::duration<double, std::nano>(now - start).count() / count;
        if (ns < best) best = ns;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int m = argc > 1 ? std::atoi(argv[1]) : 1764;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);

    std::vector<float> x(m);
    for (float& v : x) v = uniform(rng);
    std::vector<float> y(m);
    std::vector<std::complex<float>> spectrum(m / 2 + 1);
    brindle::RealFftPlanPtr plan = brindle::real_fft_alloc(m);
    if (!plan) return 1;
    // Feed each output back (scaled) so nothing can be optimised away.
    const float scale = 1.0f / static_cast<float>(m);
    const double ours = nsPerPair([&] {
        brindle::real_fft_forward(plan.get(), x.data(), spectrum.data());
        brindle::real_fft_inverse(plan.get(), spectrum.data(), y.data());
        x[0] = y[0] * scale;
    });

    float* fx = fftwf_alloc_real(m);
    fftwf_complex* fs = fftwf_alloc_complex(m / 2 + 1);
    float* fy = fftwf_alloc_real(m);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(m, fx, fs, FFTW_MEASURE);
    // c2r overwrites its input; FFTW_MEASURE plans may too, so fill after planning.
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(m, fs, fy, FFTW_MEASURE);
    for (int i = 0; i < m; ++i) fx[i] = uniform(rng);
    const double fftw = nsPerPair([&] {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        fx[0] = fy[0] * scale;
    });
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(fx);
    fftwf_free(fs);
    fftwf_free(fy);

    std::printf("real FFT, %d points, forward + inverse\n", m);
    std::printf("  brindle %9.0f ns/pair\n", ours);
    std::printf("  fftw    %9.0f ns/pair\n", fftw);
    std::printf("  ratio   %9.2f (brindle / fftw)\n", ours / fftw);
    return 0;
}
