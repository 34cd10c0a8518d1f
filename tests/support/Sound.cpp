/*
 * Turns a file's sound into numbers a test can judge. decodeSound has the ffmpeg tool downmix the
 * first audio stream to mono 32-bit floats at kJudgeRate, and copies stdout's bytes into floats.
 * rms measures loudness over a time span of those samples, and worstToneResidualDb measures how
 * far they stray from a pure tone.
 */
#include "Sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Fixtures.h"

namespace brindle::test {

std::vector<float> decodeSound(const std::string& path) {
    const ProcessResult r = runProcess(
        "ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                   std::to_string(kJudgeRate), "-f", "f32le", "-c:a", "pcm_f32le", "-"});
    // The failure is recorded, but whatever bytes came out still become samples, so the test goes
    // on with what was decoded.
    if (r.exitCode != 0)
        ADD_FAILURE() << "ffmpeg cannot decode the sound of " << path << ": " << r.err;
    // Trailing bytes short of a whole float are dropped by the division.
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

double rms(const std::vector<float>& s, double from, double to) {
    // Times become sample indices at kJudgeRate: 0.5 to 1.0 s covers samples 22050 to 44100. A
    // negative start clamps to 0 and an end past the data clamps to its length; an empty range
    // gives 0.
    const size_t a = size_t(std::max(0.0, from) * kJudgeRate);
    const size_t b = std::min(s.size(), size_t(to * kJudgeRate));
    if (b <= a) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(b - a));
}

double worstToneResidualDb(const std::vector<float>& s, int rate, double hz, double skipSeconds) {
    constexpr size_t kBlock = 2048;
    double worst = -200;
    // An encoder's start and end (its priming, the last frame's fade) are
    // left out at both ends.
    const size_t skip = size_t(skipSeconds * rate);
    const size_t limit = s.size() > skip ? s.size() - skip : 0;
    // Only whole 2048-sample blocks between the trimmed ends are checked. At 44100 Hz the default
    // 0.1 s trims 4410 samples at each end, and if no block fits the result stays -200.
    for (size_t at = skip; at + kBlock <= limit; at += kBlock) {
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, yy = 0;
        for (size_t i = at; i < at + kBlock; ++i) {
            const double w = 2 * M_PI * hz * double(i) / rate;
            const double sn = std::sin(w), cs = std::cos(w), y = s[i];
            ss += sn * sn, sc += sn * cs, cc += cs * cs, ys += y * sn, yc += y * cs, yy += y * y;
        }
        // Least-squares fit of a·sin + b·cos to the block, solving the 2x2 normal equations by
        // Cramer's rule with this determinant.
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        double e = 0;
        for (size_t i = at; i < at + kBlock; ++i) {
            const double w = 2 * M_PI * hz * double(i) / rate;
            const double d = s[i] - a * std::sin(w) - b * std::cos(w);
            e += d * d;
        }
        // Residual energy over block energy in dB: a residual of 1% of the energy gives -20. The
        // yy floor keeps a silent block from dividing by zero, and 1e-20 keeps log10 away from
        // zero.
        worst = std::max(worst, 10 * std::log10(e / std::max(yy, 1e-30) + 1e-20));
    }
    return worst;
}

}  // namespace brindle::test
