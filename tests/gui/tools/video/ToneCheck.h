#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Sound.h"

namespace brindle::test {

// The share of the sound's energy between two times (seconds) that lies at
// `hz`: near 1 for a pure tone of that pitch, near 0 for any other.
inline double toneShare(const std::vector<float>& s, double from, double to, double hz) {
    const size_t a = size_t(std::max(0.0, from) * kJudgeRate);
    const size_t b = std::min(s.size(), size_t(to * kJudgeRate));
    if (b <= a) return 0;
    const double w = 2 * std::numbers::pi * hz / kJudgeRate;
    double re = 0, im = 0, energy = 0;
    for (size_t i = a; i < b; ++i) {
        re += s[i] * std::cos(w * double(i - a));
        im -= s[i] * std::sin(w * double(i - a));
        energy += double(s[i]) * s[i];
    }
    const double n = double(b - a);
    return energy > 0 ? 2 * (re * re + im * im) / (n * energy) : 0;
}

}  // namespace brindle::test
