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
constexpr int32_t kMaxChannels = 1024;

// The profile. Bins are 25 Hz apart at every rate (40 ms frames), so these
// widths mean the same everywhere.
constexpr int kBandBins = 16;  // 400 Hz per band
// Learning takes every other frame: frames that do not overlap cover the file
// once, at half the cost. Band energy is ranked over three of them (120 ms),
// centred, so a frame waits for the one after it.
constexpr int kReach = 1;
constexpr int kRecentFrames = 2 * kReach + 1;
constexpr int kHeldPowers = kReach + 1;
// The share of a band's frames taken as noise alone: speech leaves more than
// this in pauses, and a sixth of a file of music is its quietest part.
constexpr double kQuietShare = 0.15;
// The quietest frames of noise alone lie a little under its mean (measured:
// about 1 dB with these widths); the profile is raised by as much.
constexpr float kQuietBias = 1.25f;
// Band energy is ranked in steps of a quarter dB from 300 dB below full scale.
constexpr float kStepDb = 0.25f;
constexpr float kLowestDb = -300.0f;
constexpr int kSteps = 1400;
// A bin standing this far over both sides of its neighbourhood (bins 3 to 10
// away) is a line: a tone that plays throughout, which is sound, not noise.
constexpr int kLineNear = 3;
constexpr int kLineFar = 10;
constexpr float kLineRatio = 2.0f;

// The gain. The a-priori SNR is carried from frame to frame with this weight
// (higher: smoother, no musical noise; lower: quicker onsets).
constexpr float kCarry = 0.97f;
constexpr int kSnrSpread = 2;          // the a-posteriori SNR averaged over +-2 bins
constexpr float kLeastSnr = 0.001f;    // -30 dB
constexpr float kGainFloor = 0.0316f;  // -30 dB: the noise is lowered, never gated
// A profile below this is no noise at all: the bin passes unchanged.
constexpr float kNoNoise = 1e-30f;

// The larger of two values without a branch, so that the per-bin loops are
// vectorised (a comparison is a branch to the compiler unless it may assume
// that no value is a NaN).
inline float larger(float a, float b) {
    return 0.5f * (a + b + std::fabs(a - b));
}

bool ready(const NrState* state) {
    return state && state->frame_len > 0 && state->channels > 0 && state->fft &&
           state->frame.size() == static_cast<size_t>(state->fft_len);
}

// Channel `c`'s frame: its previous block (rising window) and this block of
// the interleaved `x` (falling window), pre-scaled by 1/M so that the inverse
// transform needs no scaling; then its spectrum into `out`. The block becomes
// the channel's previous one.
void frameAndTransform(NrState* state, const float* x, int c, std::complex<float>* out) {
    const int n = state->frame_len;
    const int m = state->fft_len;
    const int ch = state->channels;
    const float s = 1.0f / static_cast<float>(m);
    float* frame = state->frame.data();
    float* prev = state->previous.data() + static_cast<size_t>(c) * n;
    const float* w = state->window.data();
    for (int i = 0; i < n; ++i) frame[i] = prev[i] * (s * w[i]);
    float* block = frame + n;
    if (ch == 1) {
        std::copy(x, x + n, block);
    } else {
        for (int j = 0; j < n; ++j) block[j] = x[static_cast<size_t>(j) * ch + c];
    }
    std::copy(block, block + n, prev);
    for (int j = 0; j < n; ++j) block[j] = s * (block[j] * w[n - 1 - j]);
    real_fft_forward(state->fft.get(), frame, out);
}

// Every channel of the block transformed into `spectrum`, their power summed
// into `power`.
void analyse(NrState* state, const float* block) {
    const int bins = state->bins;
    float* power = state->power.data();
    std::fill(power, power + bins, 0.0f);
    for (int c = 0; c < state->channels; ++c) {
        std::complex<float>* bin = state->spectrum.data() + static_cast<size_t>(c) * bins;
        frameAndTransform(state, block, c, bin);
        for (int k = 0; k < bins; ++k) {
            const float re = bin[k].real();
            const float im = bin[k].imag();
            power[k] += re * re + im * im;
        }
    }
}

int stepOf(float energy) {
    if (!(energy > 0.0f)) return 0;
    if (!(energy < 1e30f)) return kSteps - 1;  // infinite or not a number
    const float db = 10.0f * std::log10(energy);
    return std::clamp(static_cast<int>((db - kLowestDb) / kStepDb), 0, kSteps - 1);
}

// Files learned frame `j` under its band energies averaged over the learned
// frames j - 1 .. j + 1 that exist (`last` is the newest one).
void fileFrame(NrState* state, int64_t j, int64_t last) {
    NrLearning& l = state->learning;
    const int bins = state->bins;
    const int64_t from = std::max<int64_t>(0, j - kReach);
    const int64_t to = std::min(last, j + kReach);
    const float* power = l.recentPower.data() + static_cast<size_t>(j % kHeldPowers) * bins;
    float* mean = l.meanEnergy.data();
    std::fill(mean, mean + l.bands, 0.0f);
    for (int64_t t = from; t <= to; ++t) {
        const float* energy =
            l.recentEnergy.data() + static_cast<size_t>(t % kRecentFrames) * l.bands;
        for (int b = 0; b < l.bands; ++b) mean[b] += energy[b];
    }
    const float share = 1.0f / static_cast<float>(to - from + 1);
    for (int b = 0; b < l.bands; ++b) {
        const size_t cell = static_cast<size_t>(b) * kSteps + stepOf(mean[b] * share);
        l.counts[cell] += 1;
        if (l.rowOf[cell] < 0) {
            l.rowOf[cell] = static_cast<int32_t>(l.sums.size() / kBandBins);
            l.sums.resize(l.sums.size() + kBandBins, 0.0);
        }
        double* row = l.sums.data() + static_cast<size_t>(l.rowOf[cell]) * kBandBins;
        const int first = b * kBandBins;
        const int width = std::min(kBandBins, bins - first);
        for (int k = 0; k < width; ++k) row[k] += power[first + k];
    }
}

float median(std::vector<float>& v) {
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A line stands over both sides of its neighbourhood; it is replaced by the
// level around it, so that a steady tone is not taken for noise. Near the
// ends a side has fewer bins, but at least kLineLeast.
constexpr int kLineLeast = 3;

void removeLines(std::vector<float>& profile) {
    const int bins = static_cast<int>(profile.size());
    const std::vector<float> learned = profile;
    std::vector<float> side;
    auto levelOf = [&](int from, int to) {
        side.assign(learned.begin() + from, learned.begin() + to + 1);
        return median(side);
    };
    for (int k = kLineNear + kLineLeast - 1; k + kLineNear + kLineLeast - 1 < bins; ++k) {
        const float left = levelOf(std::max(0, k - kLineFar), k - kLineNear);
        const float right = levelOf(k + kLineNear, std::min(bins - 1, k + kLineFar));
        if (learned[k] > kLineRatio * std::max(left, right)) profile[k] = std::sqrt(left * right);
    }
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

int nr_init(NrState* state, uint32_t sample_rate, uint32_t frame_ms, int32_t channels) {
    if (!state) return 0;
    nr_free(state);
    const uint64_t q = uint64_t{sample_rate} * frame_ms / 1000;
    const uint64_t n = (q % 2 == 0) ? q : q + 1;
    if (n == 0 || n > kMaxFrameLen || channels <= 0 || channels > kMaxChannels) return 0;
    const size_t ch = static_cast<size_t>(channels);
    try {
        state->frame_len = static_cast<int32_t>(n);
        state->fft_len = static_cast<int32_t>(2 * n);
        state->bins = static_cast<int32_t>(n + 1);
        state->sample_rate = sample_rate;
        state->channels = channels;
        state->window.assign(n, 0.0f);
        state->fft = real_fft_alloc(state->fft_len);
        if (!state->fft) throw std::bad_alloc();
        state->frame.assign(2 * n, 0.0f);
        state->previous.assign(ch * n, 0.0f);
        state->overlap.assign(ch * n, 0.0f);
        state->spectrum.assign(ch * (n + 1), {});
        state->held.assign(ch * (n + 1), {});
        for (auto* v :
             {&state->power, &state->noise_power, &state->noise_inverse, &state->clean_power,
              &state->gain_before, &state->gain_held, &state->gain_now, &state->smoothed})
            v->assign(n + 1, 0.0f);
        NrLearning& l = state->learning;
        l.bands = static_cast<int32_t>((n + 1 + kBandBins - 1) / kBandBins);
        l.seen = 0;
        l.blocks = 0;
        l.recentPower.assign(kHeldPowers * (n + 1), 0.0f);
        l.recentEnergy.assign(static_cast<size_t>(kRecentFrames) * l.bands, 0.0f);
        l.meanEnergy.assign(static_cast<size_t>(l.bands), 0.0f);
        l.counts.assign(static_cast<size_t>(l.bands) * kSteps, 0);
        l.rowOf.assign(static_cast<size_t>(l.bands) * kSteps, -1);
        l.sums.clear();
        state->noise_frames = 0;
        state->profile_ready = false;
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
    for (auto* v : {&state->frame, &state->previous, &state->overlap, &state->power,
                    &state->noise_power, &state->noise_inverse, &state->clean_power,
                    &state->gain_before, &state->gain_held, &state->gain_now, &state->smoothed})
        std::vector<float>().swap(*v);
    std::vector<std::complex<float>>().swap(state->spectrum);
    std::vector<std::complex<float>>().swap(state->held);
    state->learning = NrLearning{};
    state->frame_len = 0;
    state->fft_len = 0;
    state->bins = 0;
    state->channels = 0;
    state->noise_frames = 0;
    state->profile_ready = false;
}

void nr_learn_frame(NrState* state, const float* block) {
    if (!ready(state) || !block || state->profile_ready) return;
    NrLearning& learning = state->learning;
    if (learning.blocks++ % 2 == 1) {
        // Only kept as the next frame's first half.
        const int n = state->frame_len;
        const int ch = state->channels;
        for (int c = 0; c < ch; ++c) {
            float* prev = state->previous.data() + static_cast<size_t>(c) * n;
            for (int j = 0; j < n; ++j) prev[j] = block[static_cast<size_t>(j) * ch + c];
        }
        return;
    }
    analyse(state, block);
    NrLearning& l = state->learning;
    const int bins = state->bins;
    const int64_t t = l.seen;
    std::copy(state->power.begin(), state->power.end(),
              l.recentPower.begin() + static_cast<std::ptrdiff_t>(t % kHeldPowers) * bins);
    float* energy = l.recentEnergy.data() + static_cast<size_t>(t % kRecentFrames) * l.bands;
    for (int b = 0; b < l.bands; ++b) {
        const int first = b * kBandBins;
        const int last = std::min(bins, first + kBandBins);
        float sum = 0.0f;
        for (int k = first; k < last; ++k) sum += state->power[k];
        energy[b] = sum;
    }
    l.seen = t + 1;
    if (t >= kReach) fileFrame(state, t - kReach, t);
}

void nr_end_learning(NrState* state) {
    if (!ready(state) || state->profile_ready) return;
    NrLearning& l = state->learning;
    for (int64_t j = std::max<int64_t>(0, l.seen - kReach); j < l.seen; ++j)
        fileFrame(state, j, l.seen - 1);
    std::fill(state->noise_power.begin(), state->noise_power.end(), 0.0f);
    // Per band, the quietest share of its frames: whole energy steps from the
    // bottom up, and the part of the step that crosses the share.
    const double frames = static_cast<double>(l.seen);
    const double wanted = std::max(std::min(frames, 1.0), kQuietShare * frames);
    std::vector<double> sum(kBandBins);
    for (int b = 0; b < l.bands && frames > 0; ++b) {
        std::fill(sum.begin(), sum.end(), 0.0);
        double taken = 0.0;
        for (int step = 0; step < kSteps && taken < wanted; ++step) {
            const size_t cell = static_cast<size_t>(b) * kSteps + step;
            if (l.counts[cell] == 0) continue;
            const double share = std::min(1.0, (wanted - taken) / l.counts[cell]);
            const double* row = l.sums.data() + static_cast<size_t>(l.rowOf[cell]) * kBandBins;
            for (int k = 0; k < kBandBins; ++k) sum[k] += share * row[k];
            taken += share * l.counts[cell];
        }
        const int first = b * kBandBins;
        const int width = std::min(kBandBins, state->bins - first);
        for (int k = 0; k < width; ++k)
            state->noise_power[first + k] = static_cast<float>(sum[k] / taken) * kQuietBias;
    }
    removeLines(state->noise_power);
    // A bin with no noise at all gets an SNR so high that it passes unchanged.
    for (int k = 0; k < state->bins; ++k)
        state->noise_inverse[k] = 1.0f / std::max(state->noise_power[k], kNoNoise);
    state->noise_frames = static_cast<int32_t>(std::min<int64_t>(l.seen, INT32_MAX));
    state->learning = NrLearning{};
    state->profile_ready = true;
}

int nr_process_frame(NrState* state, const float* block, float* out) {
    if (!ready(state) || !block || !out) return 0;
    if (!state->profile_ready) nr_end_learning(state);
    const int n = state->frame_len;
    const int m = state->fft_len;
    const int bins = state->bins;
    const int ch = state->channels;
    analyse(state, block);

    // The newest frame's gain: the a-posteriori SNR (its power over the
    // noise's) averaged over neighbouring bins, carried into the a-priori SNR
    // with the previous frame's cleaned power, as a Wiener gain over a floor.
    const float* power = state->power.data();
    const float* inverse = state->noise_inverse.data();
    float* snr = state->smoothed.data();
    float* posterior = state->gain_now.data();  // then the gain
    float* clean = state->clean_power.data();
    for (int k = 0; k < bins; ++k) snr[k] = power[k] * inverse[k];
    // Plain loops the compiler vectorises; the few bins at the ends average
    // over the neighbours they have.
    constexpr float kSpreadShare = 1.0f / (2 * kSnrSpread + 1);
    for (int k = kSnrSpread; k + kSnrSpread < bins; ++k) {
        float sum = 0.0f;
        for (int d = -kSnrSpread; d <= kSnrSpread; ++d) sum += snr[k + d];
        posterior[k] = sum * kSpreadShare;
    }
    for (int k = 0; k < bins; ++k) {
        if (k >= kSnrSpread && k + kSnrSpread < bins) continue;
        const int from = std::max(0, k - kSnrSpread);
        const int to = std::min(bins - 1, k + kSnrSpread);
        float sum = 0.0f;
        for (int j = from; j <= to; ++j) sum += snr[j];
        posterior[k] = sum / static_cast<float>(to - from + 1);
    }
    float* gain = posterior;
    for (int k = 0; k < bins; ++k) {
        const float prior =
            larger(kLeastSnr, kCarry * clean[k] * inverse[k] +
                                  (1.0f - kCarry) * larger(posterior[k] - 1.0f, 0.0f));
        const float g = larger(kGainFloor, prior / (1.0f + prior));
        gain[k] = g;
        clean[k] = g * g * power[k];
    }

    // The frame before it takes the higher of its own gain and the mean of
    // its neighbours', and is synthesised.
    float* before = state->gain_before.data();
    float* held = state->gain_held.data();
    for (int k = 0; k < bins; ++k) {
        const float g = larger(held[k], 0.5f * (before[k] + gain[k]));
        before[k] = held[k];
        held[k] = gain[k];
        gain[k] = g;  // the held frame's final gain, for the loop below
    }
    float* frame = state->frame.data();
    const float* w = state->window.data();
    for (int c = 0; c < ch; ++c) {
        std::complex<float>* bin = state->held.data() + static_cast<size_t>(c) * bins;
        for (int k = 0; k < bins; ++k) bin[k] *= gain[k];
        real_fft_inverse(state->fft.get(), bin, frame);
        float* overlap = state->overlap.data() + static_cast<size_t>(c) * n;
        for (int i = 0; i < n; ++i)
            out[static_cast<size_t>(i) * ch + c] = frame[i] * w[i] + overlap[i];
        for (int i = 0; i < n; ++i) overlap[n - 1 - i] = frame[m - 1 - i] * w[i];
    }
    state->held.swap(state->spectrum);
    return 1;
}

namespace {

// Frames read or written between two looks at the stop token and two
// progress reports.
constexpr sf_count_t kChunkFrames = sf_count_t{1} << 16;

// Shares of a whole run in the progress it reports: reading (decoding an MP3
// takes a while), learning the noise, reducing it, writing.
constexpr float kReadShare = 0.3f;
constexpr float kLearnShare = 0.2f;
constexpr float kReduceShare = 0.4f;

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

// The WAV sample coding a cleaned file keeps of its source `format`: the
// source's own for plain PCM and float samples, 16-bit for anything else (an
// MP3, or compressed WAV codings).
int keptSampleCoding(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            return SF_FORMAT_PCM_U8;  // WAV's 8-bit samples are unsigned
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return format & SF_FORMAT_SUBMASK;
        default:
            return SF_FORMAT_PCM_16;
    }
}

std::optional<std::vector<float>> readSamples(const char* path, uint32_t* channels,
                                              uint32_t* sample_rate, uint64_t* count, NrRun* run,
                                              std::string& reason, int* coding = nullptr) {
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
    if (coding) *coding = keptSampleCoding(info.format);
    *channels = static_cast<uint32_t>(info.channels);
    *sample_rate = static_cast<uint32_t>(info.samplerate);
    *count = samples.size();
    return samples;
}

// Writes the values as a WAV of the sample `coding` (libsndfile's subtype;
// 32-bit float unless told); false (with `reason`, the partial file removed)
// when it cannot be created or written, or the run is stopped.
bool writeSamples(const char* path, const float* samples, uint32_t sample_rate, uint64_t count,
                  uint32_t channels, NrRun* run, std::string& reason,
                  int coding = SF_FORMAT_FLOAT) {
    if (!path || (!samples && count > 0) || channels == 0 || sample_rate == 0 ||
        sample_rate > INT32_MAX || channels > INT32_MAX) {
        reason = "nothing to write";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | coding;
    errno = 0;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        reason = std::string("cannot create ") + path + ": " + reasonFor(nullptr, errno);
        return false;
    }
    // Plain fmt and data chunks, nothing else.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integer samples saturate at full scale rather than wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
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
    int coding = SF_FORMAT_FLOAT;
    std::optional<std::vector<float>> in =
        readSamples(input, &channels, &rate, &total, run, reason, &coding);
    if (stopRequested(run)) return Failed::Stopped;
    if (!in) return fail(Failed::Reading, reason);
    if (!plain && total == 0)
        return fail(Failed::Reading, std::string("cannot read ") + input + ": it holds no sound");

    NrState state;
    if (!nr_init(&state, rate, 20, static_cast<int32_t>(channels)))
        return fail(Failed::Memory, std::string("cannot reduce the noise of ") + input +
                                        ": its sample rate gives no usable block");
    const auto start = std::chrono::steady_clock::now();

    const size_t n = static_cast<size_t>(state.frame_len);
    const size_t ch = channels;
    const size_t frames = static_cast<size_t>(total) / ch;
    std::vector<float> tail;
    std::vector<float> y;
    try {
        tail.assign(n * ch, 0.0f);
        y.assign(n * ch, 0.0f);
    } catch (const std::bad_alloc&) {
        nr_free(&state);
        return fail(Failed::Memory, "not enough memory");
    }
    float* x = in->data();
    // Progress is reported (and the stop looked at) every so many blocks;
    // a block takes microseconds.
    constexpr size_t kReportEvery = 64;
    const size_t full = frames / n;
    const size_t blocks = (frames + n - 1) / n;
    // Block b of the input; the partial last one padded with zeros, and zeros
    // after it.
    auto blockAt = [&](size_t b) -> const float* {
        if (b < full) return x + b * n * ch;
        std::fill(tail.begin(), tail.end(), 0.0f);
        if (b < blocks) std::copy(x + b * n * ch, x + frames * ch, tail.begin());
        return tail.data();
    };

    // Every block is learned before the first is reduced: the profile is the
    // file's quietest stretches, wherever they are.
    for (size_t b = 0; b < blocks; ++b) {
        if (b % kReportEvery == 0) {
            if (stopRequested(run)) break;
            report(run,
                   kReadShare + kLearnShare * static_cast<float>(b) / static_cast<float>(blocks));
        }
        nr_learn_frame(&state, blockAt(b));
    }
    nr_end_learning(&state);

    // Output block b stands for input block b - 2, so it is written two blocks
    // earlier, in place: by then input blocks up to b - 1 are inside the state.
    for (size_t b = 0; b < blocks + 2; ++b) {
        if (b % kReportEvery == 0) {
            if (stopRequested(run)) break;
            report(run, kReadShare + kLearnShare +
                            kReduceShare * static_cast<float>(b) / static_cast<float>(blocks + 2));
        }
        if (!nr_process_frame(&state, blockAt(b), y.data())) break;
        if (b < 2) continue;
        const size_t at = (b - 2) * n;
        const size_t count = std::min(n, frames - at) * ch;
        std::copy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(count), x + at * ch);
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

    if (!writeSamples(output, x, rate, total, channels, run, reason, coding)) {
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
