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
    if (r.exitCode != 0)
        ADD_FAILURE() << "ffmpeg cannot decode the sound of " << path << ": " << r.err;
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

double rms(const std::vector<float>& s, double from, double to) {
    const size_t a = size_t(std::max(0.0, from) * kJudgeRate);
    const size_t b = std::min(s.size(), size_t(to * kJudgeRate));
    if (b <= a) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(b - a));
}

}  // namespace brindle::test
