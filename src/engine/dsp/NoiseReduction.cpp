#include "NoiseReduction.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <numbers>

namespace brindle {

namespace {

// Beyond this a corrupt header's sample rate would ask for absurd buffers.
constexpr uint64_t kMaxFrameLen = uint64_t{1} << 20;

// Per-bin smoothing of the suppressed power from frame to frame; the
// complement is taken in single precision on purpose.
constexpr float kSmoothing = 0.98f;
constexpr float kSmoothingRest = 1.0f - kSmoothing;

bool ready(const NrState* state) {
    return state && state->frame_len > 0 && state->fft &&
           state->frame.size() == static_cast<size_t>(state->fft_len);
}

// The frame straddles the previous block (first half, rising window) and this
// one (second half, falling window), pre-scaled by 1/M so that the inverse
// transform needs no scaling; then its spectrum.
void frameAndTransform(NrState* state, const float* x) {
    const int n = state->frame_len;
    const int m = state->fft_len;
    const float s = 1.0f / static_cast<float>(m);
    float* frame = state->frame.data();
    const float* w = state->window.data();
    for (int i = 0; i < n; ++i) {
        frame[i] = frame[i] * (s * w[i]);
        frame[m - 1 - i] = s * (x[n - 1 - i] * w[i]);
    }
    real_fft_forward(state->fft.get(), frame, state->spectrum.data());
}

bool isWavOrMp3(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_MPEG:
            return true;
        default:
            return false;
    }
}

// A half-written output is worse than none; only regular files are removed,
// so a device given as the output is left alone.
void removePartial(const char* path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

}  // namespace

int nr_init(NrState* state, uint32_t sample_rate, uint32_t frame_ms) {
    if (!state) return 0;
    nr_free(state);
    const uint64_t q = uint64_t{sample_rate} * frame_ms / 1000;
    const uint64_t n = (q % 2 == 0) ? q : q + 1;
    if (n == 0 || n > kMaxFrameLen) return 0;
    try {
        state->frame_len = static_cast<int32_t>(n);
        state->fft_len = static_cast<int32_t>(2 * n);
        state->bins = static_cast<int32_t>(n + 1);
        state->sample_rate = sample_rate;
        state->window.assign(n, 0.0f);
        state->fft = real_fft_alloc(state->fft_len);
        if (!state->fft) throw std::bad_alloc();
        state->frame.assign(2 * n, 0.0f);
        state->spectrum.assign(2 * n, {});
        state->overlap.assign(n, 0.0f);
        state->noise_power.assign(n + 1, 0.0f);
        state->clean_power.assign(n + 1, 0.0f);
        state->noise_frames = 0;
    } catch (const std::bad_alloc&) {
        nr_free(state);
        return 0;
    }
    // Rising half of a sine-of-sine-squared window: w[i]^2 + w[N-1-i]^2 = 1, so
    // windowing twice with 50 % overlap adds back up to the input.
    const double half_pi = std::numbers::pi / 2.0;
    for (uint64_t i = 0; i < n; ++i) {
        const double inner =
            std::sin(half_pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        state->window[i] = static_cast<float>(std::sin(half_pi * inner * inner));
    }
    return 1;
}

void nr_free(NrState* state) {
    if (!state) return;
    std::vector<float>().swap(state->window);
    state->fft.reset();
    std::vector<float>().swap(state->frame);
    std::vector<float>().swap(state->overlap);
    std::vector<float>().swap(state->clean_power);
    std::vector<std::complex<float>>().swap(state->spectrum);
    std::vector<float>().swap(state->noise_power);
    state->frame_len = 0;
    state->fft_len = 0;
    state->bins = 0;
    state->noise_frames = 0;
}

void nr_learn_frame(NrState* state, const float* block) {
    if (!ready(state) || !block) return;
    // The block is never kept as the next first half: every learned frame is
    // [zeros, block under the falling half-window].
    frameAndTransform(state, block);
    const std::complex<float>* bin = state->spectrum.data();
    for (int k = 0; k < state->bins; ++k) {
        const float re = bin[k].real();
        const float im = bin[k].imag();
        state->noise_power[k] += re * re + im * im;
    }
    state->noise_frames += 1;
}

int nr_process_frame(NrState* state, const float* block, float* out) {
    if (!ready(state) || !block || !out) return 0;
    const int n = state->frame_len;
    const int m = state->fft_len;
    frameAndTransform(state, block);

    std::complex<float>* bin = state->spectrum.data();
    for (int k = 0; k < state->bins; ++k) {
        float re = bin[k].real();
        float im = bin[k].imag();
        const float power = re * re + im * im;
        const float smoothed = kSmoothing * state->clean_power[k] + kSmoothingRest * power;
        const float denom = std::max(state->noise_power[k], smoothed);
        // A bin that is silent in both the profile and the frame gets gain 0.
        const float gain = denom > 0.0f ? smoothed / denom : 0.0f;
        re *= gain;
        im *= gain;
        bin[k] = {re, im};
        state->clean_power[k] = gain * (power * gain);
    }

    float* frame = state->frame.data();
    real_fft_inverse(state->fft.get(), bin, frame);
    const float* w = state->window.data();
    float* overlap = state->overlap.data();
    for (int i = 0; i < n; ++i) {
        out[i] = frame[i] * w[i] + overlap[i];
        frame[m - 1 - i] = frame[m - 1 - i] * w[i];
    }
    std::copy(frame + n, frame + m, overlap);
    std::copy(block, block + n, frame);
    return 1;
}

namespace {

// Frames read or written between two looks at the stop token and two
// progress reports.
constexpr sf_count_t kChunkFrames = sf_count_t{1} << 16;

// Shares of a whole run in the progress it reports: reading (decoding an MP3
// takes a while), learning the noise, reducing it, writing.
constexpr float kReadShare = 0.3f;
constexpr float kLearnShare = 0.1f;
constexpr float kReduceShare = 0.5f;

void report(NrRun* run, float done) {
    if (run && run->progress) run->progress(done);
}

bool stopRequested(const NrRun* run) {
    return run && run->stop.stopRequested();
}

// The system's reason for the last failed file call, else libsndfile's.
std::string reasonFor(SNDFILE* file, int savedErrno) {
    if (savedErrno != 0) return std::strerror(savedErrno);
    return sf_strerror(file);
}

// Reads every sample of a WAV or MP3 file as float; null (with `reason`) when
// the file is neither, cannot be read, memory runs out, or the run is stopped.
// The most sample values one byte of a WAV or MP3 file decodes to: MP3's
// smallest frame (72 bytes at 8 kbit/s) holds 576 samples of each of two
// channels; every WAV coding stores fewer.
constexpr uint64_t kMostValuesPerByte = 16;

std::optional<std::vector<float>> readSamples(const char* path, uint32_t* channels,
                                              uint32_t* sample_rate, uint64_t* count, NrRun* run,
                                              std::string& reason) {
    SF_INFO info{};
    errno = 0;
    SNDFILE* file = path ? sf_open(path, SFM_READ, &info) : nullptr;
    if (!file || !isWavOrMp3(info.format) || info.channels <= 0 || info.samplerate <= 0) {
        reason = std::string("cannot read ") + (path ? path : "") + ": " +
                 (file ? "it is neither a WAV nor an MP3 file" : reasonFor(nullptr, errno));
        if (file) sf_close(file);
        return std::nullopt;
    }
    // Integer samples come normalised to +-1.0 (libsndfile's default for float reads).
    std::vector<float> samples;
    try {
        const size_t ch = static_cast<size_t>(info.channels);
        // The header's frame count sizes the buffer once, so that a long file
        // is neither moved as it grows nor copied when trimmed; a truncated or
        // lying file is still read until it ends. The count is believed only as
        // far as the file's bytes can hold it: an MP3 header of a few hundred
        // bytes may claim hours, which must not cost gigabytes of zeros.
        std::error_code sizeError;
        const auto bytes = std::filesystem::file_size(path, sizeError);
        const uint64_t mostValues = sizeError ? 0 : bytes * kMostValuesPerByte;
        if (info.frames > 0 && info.frames < (sf_count_t{1} << 28) &&
            static_cast<uint64_t>(info.frames) * ch <= mostValues)
            samples.resize(static_cast<size_t>(info.frames) * ch);
        const double expected =
            static_cast<double>(std::max<sf_count_t>(info.frames, 1) * info.channels);
        size_t used = 0;
        std::vector<float> more;
        for (;;) {
            if (stopRequested(run)) {
                sf_close(file);
                return std::nullopt;
            }
            report(run, kReadShare * static_cast<float>(std::min(1.0, used / expected)));
            if (used == samples.size()) {
                // Full: anything more is read aside first, so that the end of
                // the file does not grow the buffer.
                more.resize(static_cast<size_t>(kChunkFrames) * ch);
                const sf_count_t got = sf_readf_float(file, more.data(), kChunkFrames);
                if (got <= 0) break;
                samples.insert(samples.end(), more.begin(),
                               more.begin() + static_cast<std::ptrdiff_t>(got) * info.channels);
                used = samples.size();
                continue;
            }
            const size_t room =
                std::min((samples.size() - used) / ch, static_cast<size_t>(kChunkFrames));
            const sf_count_t got =
                sf_readf_float(file, samples.data() + used, static_cast<sf_count_t>(room));
            if (got <= 0) break;
            used += static_cast<size_t>(got) * ch;
        }
        // Only a file that was shorter than its header said leaves much unused.
        const bool slack = samples.capacity() - used > samples.capacity() / 8;
        samples.resize(used);
        if (slack) samples.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        sf_close(file);
        reason = std::string("cannot read ") + path + ": not enough memory";
        return std::nullopt;
    }
    sf_close(file);
    *channels = static_cast<uint32_t>(info.channels);
    *sample_rate = static_cast<uint32_t>(info.samplerate);
    *count = samples.size();
    return samples;
}

// Writes the values as a 32-bit float WAV; false (with `reason`, the partial
// file removed) when it cannot be created or written, or the run is stopped.
bool writeSamples(const char* path, const float* samples, uint32_t sample_rate, uint64_t count,
                  uint32_t channels, NrRun* run, std::string& reason) {
    if (!path || (!samples && count > 0) || channels == 0 || sample_rate == 0 ||
        sample_rate > INT32_MAX || channels > INT32_MAX) {
        reason = "nothing to write";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    errno = 0;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        reason = std::string("cannot create ") + path + ": " + reasonFor(nullptr, errno);
        return false;
    }
    // Plain fmt and data chunks, nothing else.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const uint64_t frames = count / channels;
    constexpr float start = kReadShare + kLearnShare + kReduceShare;
    uint64_t done = 0;
    bool ok = true;
    while (ok && done < frames) {
        if (stopRequested(run)) break;
        report(run, start + (1.0f - start) * static_cast<float>(done) / static_cast<float>(frames));
        const sf_count_t n =
            static_cast<sf_count_t>(std::min<uint64_t>(kChunkFrames, frames - done));
        errno = 0;
        if (sf_writef_float(file, samples + done * channels, n) != n) {
            reason = std::string("cannot write ") + path + ": " + reasonFor(file, errno);
            ok = false;
        }
        done += static_cast<uint64_t>(n);
    }
    errno = 0;
    if (sf_close(file) != 0 && ok) {
        reason = std::string("cannot write ") + path + ": " + reasonFor(nullptr, errno);
        ok = false;
    }
    if (!ok || stopRequested(run)) {
        removePartial(path);
        return false;
    }
    return true;
}

// What the plain entry point prints for each way a run can fail.
enum class Failed { Nothing, Arguments, Reading, Memory, Writing, Stopped };

// `run` may not be null; `plain` keeps the plain entry point's ways: an
// empty file gives an empty output, and the time taken is printed.
Failed reduceFile(const char* input, const char* output, NrRun* run, bool plain) {
    auto fail = [&](Failed how, std::string why) {
        if (run) run->error = std::move(why);
        return how;
    };
    if (!input || !output || !*input || !*output)
        return fail(Failed::Arguments, "no input or output file");
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint64_t total = 0;
    std::string reason;
    std::optional<std::vector<float>> in =
        readSamples(input, &channels, &rate, &total, run, reason);
    if (stopRequested(run)) return Failed::Stopped;
    if (!in) return fail(Failed::Reading, reason);
    if (!plain && total == 0)
        return fail(Failed::Reading, std::string("cannot read ") + input + ": it holds no sound");

    NrState state;
    if (!nr_init(&state, rate, 20))
        return fail(Failed::Memory, std::string("cannot reduce the noise of ") + input +
                                        ": its sample rate gives no usable block");
    const auto start = std::chrono::steady_clock::now();

    const size_t n = static_cast<size_t>(state.frame_len);
    const size_t t = static_cast<size_t>(total);
    std::vector<float> tail;
    std::vector<float> y;
    try {
        tail.assign(n, 0.0f);
        y.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
        nr_free(&state);
        return fail(Failed::Memory, "not enough memory");
    }
    // The output replaces the input in place: output block b - 1 is written
    // once input block b - 1 has been taken into the state, and never reaches
    // the input blocks still to come.
    float* x = in->data();
    // Progress is reported (and the stop looked at) every so many blocks;
    // a block takes microseconds.
    constexpr size_t kReportEvery = 64;

    // Channels are not separated: the interleaved values are one sequence.
    const size_t full = t / n;
    for (size_t b = 0; b < full; ++b) {
        if (b % kReportEvery == 0) {
            if (stopRequested(run)) break;
            report(run,
                   kReadShare + kLearnShare * static_cast<float>(b) / static_cast<float>(full));
        }
        nr_learn_frame(&state, x + b * n);
    }
    const float inv = static_cast<float>(1.0 / std::max(state.noise_frames, int32_t{1}));
    for (float& p : state.noise_power) p *= inv;

    // Output block b stands for input block b - 1 (the overlap-add delay of N),
    // so it is written one block earlier; the partial last block is padded with
    // zeros and one block of zeros flushes it out.
    const size_t blocks = (t + n - 1) / n;
    for (size_t b = 0; b <= blocks; ++b) {
        if (b % kReportEvery == 0) {
            if (stopRequested(run)) break;
            report(run, kReadShare + kLearnShare +
                            kReduceShare * static_cast<float>(b) / static_cast<float>(blocks + 1));
        }
        const float* block = tail.data();
        if (b < full) {
            block = x + b * n;
        } else {
            std::fill(tail.begin(), tail.end(), 0.0f);
            if (b < blocks) std::copy(x + b * n, x + t, tail.begin());
        }
        if (!nr_process_frame(&state, block, y.data())) break;
        if (b == 0) continue;
        const size_t at = (b - 1) * n;
        std::copy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(std::min(n, t - at)), x + at);
    }
    nr_free(&state);
    if (stopRequested(run)) return Failed::Stopped;

    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    run->elapsedMs = elapsed.count();
    if (plain) {
        std::printf("time interval: %f ms\n ", elapsed.count());
        std::fflush(stdout);
    }

    if (!writeSamples(output, x, rate, t, channels, run, reason)) {
        if (stopRequested(run)) return Failed::Stopped;
        run->outputFailed = true;
        return fail(Failed::Writing, reason);
    }
    report(run, 1.0f);
    return Failed::Nothing;
}

}  // namespace

std::optional<std::vector<float>> nr_read_audio_f32(const char* path, uint32_t* channels,
                                                    uint32_t* sample_rate, uint64_t* count) {
    std::string reason;
    auto samples = readSamples(path, channels, sample_rate, count, nullptr, reason);
    if (!samples) std::fprintf(stderr, "read file [%s] error.\n", path ? path : "");
    return samples;
}

int nr_write_wav_f32(const char* path, const float* samples, uint32_t sample_rate, uint64_t count,
                     uint32_t channels) {
    std::string reason;
    if (writeSamples(path, samples, sample_rate, count, channels, nullptr, reason)) return 1;
    // Arguments that describe nothing to write and a file that cannot be
    // created fail quietly; a write that fell short is said.
    if (reason.rfind("cannot write", 0) == 0)
        std::fprintf(stderr, "write file [%s] error.\n", path);
    return 0;
}

int nr_process_file(const char* input, const char* output) {
    NrRun run;
    switch (reduceFile(input, output, &run, true)) {
        case Failed::Nothing:
            return 1;
        case Failed::Arguments:
            std::puts("some error");
            return 0;
        case Failed::Reading:
            std::fprintf(stderr, "read file [%s] error.\n", input);
            std::puts("read file failed");
            return 0;
        case Failed::Writing:
            // An output that cannot be created fails quietly; a write that fell short is said.
            if (run.error.rfind("cannot write", 0) == 0)
                std::fprintf(stderr, "write file [%s] error.\n", output);
            return 0;
        case Failed::Memory:
        case Failed::Stopped:
            return 0;
    }
    return 0;
}

int nr_process_file(const char* input, const char* output, NrRun& run) {
    run.error.clear();
    run.outputFailed = false;
    return reduceFile(input, output, &run, false) == Failed::Nothing ? 1 : 0;
}

}  // namespace brindle
