#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RealFft.h"
#include "StopToken.h"

namespace brindle {

// Noise reduction by a Wiener gain on a short-time spectrum (20 ms blocks,
// 50 % overlap, power-complementary window, our own FFT).
//
// The noise profile is learned from the quietest stretches of the file: per
// band of 400 Hz, the frames whose band energy (smoothed over 120 ms) lies in
// the lowest part of the file's distribution; a voice or a tone that plays
// throughout is not taken for noise (narrow lines are left out of the profile).
// Each frame's gain follows a decision-directed estimate of the a-priori SNR,
// smoothed over neighbouring bins and carried from frame to frame (no musical
// noise), never falls below a floor (the voice is never gated), and is raised
// to the mean of the frames either side where that is higher (onsets and
// word ends are kept). Channels share one gain, so the stereo image stays.
struct NrLearning {
    int32_t bands = 0;
    int64_t blocks = 0;               // blocks given
    int64_t seen = 0;                 // frames learned (every other block's)
    std::vector<float> recentPower;   // the last 3 frames' power, per bin
    std::vector<float> recentEnergy;  // the last 5 frames' energy, per band
    std::vector<float> meanEnergy;    // per band, scratch
    std::vector<int32_t> counts;      // per band and energy step: frames
    std::vector<int32_t> rowOf;       // per band and energy step: row of `sums`, or -1
    std::vector<double> sums;         // rows of per-bin power summed over those frames
};

struct NrState {
    int32_t frame_len = 0;  // N: hop and block length in sample frames
    int32_t fft_len = 0;    // M = 2N
    int32_t bins = 0;       // N + 1
    uint32_t sample_rate = 0;
    int32_t channels = 0;
    std::vector<float> window;  // rising half of the analysis/synthesis window (N)
    RealFftPlanPtr fft;
    std::vector<float> frame;     // time-domain work space (M)
    std::vector<float> previous;  // per channel, the previous raw block (N)
    std::vector<float> overlap;   // per channel, the second half of the last output frame (N)
    std::vector<std::complex<float>> spectrum;  // per channel, the newest frame's bins (N + 1)
    std::vector<std::complex<float>> held;      // per channel, the frame before it (N + 1)
    std::vector<float> power;          // per bin, the newest frame's power over all channels
    std::vector<float> noise_power;    // per bin, the noise profile over all channels
    std::vector<float> noise_inverse;  // per bin, 1 / the profile
    std::vector<float> clean_power;    // per bin, the newest frame's power after its gain
    std::vector<float> gain_before;    // per bin, the gain of the frame before `held`
    std::vector<float> gain_held;      // per bin, the gain of `held`
    std::vector<float> gain_now;       // per bin, the gain of the newest frame
    std::vector<float> smoothed;       // per bin, scratch
    int32_t noise_frames = 0;          // frames the profile was learned from
    bool profile_ready = false;
    NrLearning learning;
};

// Reads `input` (WAV of any sample format, or MP3), reduces its noise and
// writes `output` as a WAV with the input's length, rate, channels and sample
// format (8, 16, 24 or 32-bit integers, 32 or 64-bit floats; 16-bit for an MP3
// or a compressed WAV), aligned sample for sample with the input. 1 when the output was
// written; 0 when a path is missing, the input cannot be read, memory runs out
// or the output cannot be created or fully written.
int nr_process_file(const char* input, const char* output);

// What a job needs of a run beyond the plain entry point: a stop that takes
// effect within a block, progress, and the reason for a failure in place of
// printed diagnostics.
struct NrRun {
    StopToken stop;
    std::function<void(float)> progress;  // the share done, 0 to 1, on the calling thread
    // Out: why a run failed, naming the file and the system's reason, and
    // whether the output (not the input) was at fault.
    std::string error;
    bool outputFailed = false;
    // Out: how long the reduction itself took.
    double elapsedMs = 0;
};

// The same routine for jobs: prints nothing; a requested stop returns 0 with
// nothing written and no error; a file that holds no sound at all is a
// failure like any other (0, with `run.error` saying so).
int nr_process_file(const char* input, const char* output, NrRun& run);

// Fills `state` for `sample_rate`, a block of `frame_ms` and `channels`
// interleaved channels; 1, or 0 when the rate gives no usable block or memory
// runs out (then the state is empty).
int nr_init(NrState* state, uint32_t sample_rate, uint32_t frame_ms, int32_t channels = 1);

// Learns from one block of frame_len sample frames (frame_len x channels
// interleaved values). Every block of the file is learned before the first
// is reduced.
void nr_learn_frame(NrState* state, const float* block);

// Makes the noise profile from what was learned; the first nr_process_frame
// does so by itself.
void nr_end_learning(NrState* state);

// Reduces the noise of one block (frame_len x channels values) and writes as
// many to `out`: the result for the block two before this one (each frame's
// gain looks one frame ahead), so the first two outputs are silent and two
// blocks of zeros after the last one bring the end out. 1, or 0 when an
// argument is missing or the state is not initialised.
int nr_process_frame(NrState* state, const float* block, float* out);

void nr_free(NrState* state);

// The interleaved samples of a WAV or MP3 file at full scale +-1.0, with its
// channel count, sample rate and value count (frames x channels); nothing when
// the file is neither.
std::optional<std::vector<float>> nr_read_audio_f32(const char* path, uint32_t* channels,
                                                    uint32_t* sample_rate, uint64_t* count);

// Writes `count` interleaved values as a 32-bit float WAV. 1 on success; 0 when
// the file cannot be created or not every value reached it.
int nr_write_wav_f32(const char* path, const float* samples, uint32_t sample_rate, uint64_t count,
                     uint32_t channels);

}  // namespace brindle
