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

// Noise reduction by spectral gating: the mean power spectrum of the whole
// file is taken as the noise profile, and every bin of a short-time spectrum
// (20 ms blocks, 50 % overlap, power-complementary window) is scaled down by
// how far its smoothed power falls below that profile.
struct NrState {
    int32_t frame_len = 0;  // N: hop and block length in samples
    int32_t fft_len = 0;    // M = 2N
    int32_t bins = 0;       // N + 1
    uint32_t sample_rate = 0;
    std::vector<float> window;  // rising half of the analysis/synthesis window (N)
    RealFftPlanPtr fft;
    std::vector<float> frame;                   // time-domain frame (M)
    std::vector<float> overlap;                 // second half of the previous output frame (N)
    std::vector<float> clean_power;             // per bin, power after suppression (N + 1)
    std::vector<std::complex<float>> spectrum;  // M, of which bins 0 .. N are used
    std::vector<float> noise_power;             // per bin, the noise profile (N + 1)
    int32_t noise_frames = 0;
};

// Reads `input` (WAV of any sample format, or MP3), reduces its noise and
// writes `output` as 32-bit float WAV with the input's length, rate and
// channels, aligned sample for sample with the input. 1 when the output was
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

// Fills `state` for `sample_rate` and a block of `frame_ms`; 1, or 0 when the
// rate gives no usable block or memory runs out (then the state is empty).
int nr_init(NrState* state, uint32_t sample_rate, uint32_t frame_ms);

// Adds one block of frame_len samples to the noise profile.
void nr_learn_frame(NrState* state, const float* block);

// Suppresses noise in one block of frame_len samples and writes frame_len
// samples to `out`: the result for the block before this one. 1, or 0 when an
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
