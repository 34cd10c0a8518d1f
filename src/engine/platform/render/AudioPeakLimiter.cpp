#include "AudioPeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

// The limiter looks one block ahead; a block is this long.
constexpr double kLimiterBlockSeconds = 0.005;
// Time constant of the limiter's return to unity gain.
constexpr double kLimiterReleaseSeconds = 0.05;
// Closer to unity than this, the release snaps to exactly 1 (a step of under
// 0.01 dB) so that material after a loud passage comes out untouched again.
constexpr double kLimiterSnap = 1e-3;

float blockPeak(const std::vector<float>& block) {
    float peak = 0;
    for (float x : block) peak = std::max(peak, std::abs(x));
    return peak;
}

}  // namespace

AudioPeakLimiter::AudioPeakLimiter(int sampleRate, int channels)
    : channels_(channels),
      blockFrames_(std::max(1, static_cast<int>(std::lround(kLimiterBlockSeconds * sampleRate)))),
      releasePerBlock_(1.0 - std::exp(-kLimiterBlockSeconds / kLimiterReleaseSeconds)) {}

void AudioPeakLimiter::process(std::vector<float>& block, const std::vector<float>& next) {
    limit(block, blockPeak(block), blockPeak(next));
}

void AudioPeakLimiter::limit(std::vector<float>& block, float peak, float nextPeak) {
    const double start = std::min(gain_, peak > 1.0f ? 1.0 / peak : 1.0);
    if (start == 1.0 && peak <= 1.0f && nextPeak <= 1.0f) return;
    double target = gain_ + (1.0 - gain_) * releasePerBlock_;
    if (1.0 - target < kLimiterSnap) target = 1.0;
    if (peak > 1.0f) target = std::min(target, 1.0 / peak);
    if (nextPeak > 1.0f) target = std::min(target, 1.0 / nextPeak);
    const int ch = channels_;
    const size_t frames = block.size() / ch;
    for (size_t i = 0; i < frames; ++i) {
        const double g = start + (target - start) * static_cast<double>(i + 1) / frames;
        for (int c = 0; c < ch; ++c) {
            float& x = block[i * ch + c];
            x = std::clamp(static_cast<float>(x * g), -1.0f, 1.0f);
        }
    }
    gain_ = target;
}

}  // namespace brindle
