#pragma once

#include <string>
#include <vector>

namespace brindle::test {

// Sound is judged as the ffmpeg tool decodes it: mono, at this rate.
constexpr int kJudgeRate = 44100;

// The first sound stream of `path`, decoded by the ffmpeg tool; fails the
// current test when it cannot be decoded.
std::vector<float> decodeSound(const std::string& path);
// Root mean square of `samples` between two times in seconds.
double rms(const std::vector<float>& samples, double from, double to);

}  // namespace brindle::test
