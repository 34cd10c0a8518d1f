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
// How far sound that should be a steady tone of `hz` is from one: in every
// block of 2048 samples (leaving `skipSeconds` out at both ends) the tone (its amplitude and phase
// fitted to the block) is taken out, and the worst block's remainder against
// the block, in dB. A clean tone through a lossy codec stays far below
// -40 dB; a sample dropped or repeated anywhere gives a block near -10 dB.
double worstToneResidualDb(const std::vector<float>& samples, int rate, double hz,
                           double skipSeconds = 0.1);

}  // namespace brindle::test
