#include <gtest/gtest.h>

#include <QJsonObject>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "NoiseReduction.h"
#include "Probe.h"

using namespace brindle;
using namespace brindle::test;

namespace {

std::string nrPath(const std::string& name) {
    return scratchDir() + "/nr-" + name;
}

// A sound made once per process by the ffmpeg tool from an aevalsrc expression
// (its random() is seeded, so every run gets the same samples).
std::string makeSound(const std::string& name, const std::string& source,
                      const std::vector<std::string>& encode) {
    static std::mutex mutex;
    static std::map<std::string, bool> made;
    const std::string path = nrPath(name);
    std::lock_guard lock(mutex);
    if (!made[name]) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "aevalsrc=" + source};
        args.insert(args.end(), encode.begin(), encode.end());
        args.push_back(path);
        runFfmpeg(args);
        made[name] = true;
    }
    return path;
}

// What the ffmpeg tools make of a file: its samples as interleaved float and
// its stream's shape.
struct Decoded {
    std::vector<float> samples;
    int channels = 0;
    int rate = 0;
    std::string layout;
    std::string codec;
};

Decoded decode(const std::string& path) {
    Decoded d;
    const ProcessResult r =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-"});
    EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
    d.samples.resize(r.out.size() / sizeof(float));
    std::memcpy(d.samples.data(), r.out.data(), d.samples.size() * sizeof(float));
    const QJsonObject stream = probeStream(ffprobe(path), "audio");
    d.channels = stream.value("channels").toInt();
    d.rate = static_cast<int>(probeNumber(stream.value("sample_rate")));
    d.layout = stream.value("channel_layout").toString().toStdString();
    d.codec = stream.value("codec_name").toString().toStdString();
    return d;
}

std::vector<float> channel(const Decoded& d, int c) {
    std::vector<float> out;
    for (size_t i = static_cast<size_t>(c); i < d.samples.size(); i += d.channels)
        out.push_back(d.samples[i]);
    return out;
}

double db(double ratio) {
    return 10.0 * std::log10(ratio);
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Amplitude of the `hz` component of x[from, to), by projection.
double toneAmplitude(const std::vector<float>& x, size_t from, size_t to, double hz, int rate) {
    double c = 0.0;
    double s = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        c += x[i] * std::cos(phase);
        s += x[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(to - from);
}

// Power of x[from, from + len) between lowHz and highHz: a Hann-windowed
// direct DFT over those bins alone.
double bandPower(const std::vector<float>& x, size_t from, size_t len, double lowHz, double highHz,
                 int rate) {
    std::vector<double> cosTable(len);
    std::vector<double> sinTable(len);
    std::vector<double> windowed(len);
    for (size_t i = 0; i < len; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / len;
        cosTable[i] = std::cos(a);
        sinTable[i] = std::sin(a);
        windowed[i] = x[from + i] * (0.5 - 0.5 * std::cos(a));
    }
    double power = 0.0;
    const auto first = static_cast<size_t>(lowHz * len / rate);
    const auto last = static_cast<size_t>(highHz * len / rate);
    for (size_t k = first; k <= last; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (size_t i = 0; i < len; ++i) {
            const size_t at = (k * i) % len;
            re += windowed[i] * cosTable[at];
            im -= windowed[i] * sinTable[at];
        }
        power += re * re + im * im;
    }
    return power;
}

TEST(NoiseReduction, BlockLengthIs20MsRoundedUpToEven) {
    struct Case {
        uint32_t rate;
        int32_t frameLen;
    };
    for (const Case c : {Case{44100, 882}, Case{48000, 960}, Case{22050, 442}, Case{8000, 160}}) {
        NrState state;
        ASSERT_EQ(nr_init(&state, c.rate, 20), 1) << c.rate;
        EXPECT_EQ(state.frame_len, c.frameLen) << c.rate;
        EXPECT_EQ(state.fft_len, 2 * c.frameLen) << c.rate;
        EXPECT_EQ(state.bins, c.frameLen + 1) << c.rate;
        EXPECT_EQ(state.sample_rate, c.rate);
        ASSERT_EQ(state.window.size(), static_cast<size_t>(c.frameLen));
        // Power-complementary halves are what make unmodified frames add back up.
        for (int i = 0; i < c.frameLen; ++i) {
            const float a = state.window[i];
            const float b = state.window[c.frameLen - 1 - i];
            ASSERT_NEAR(a * a + b * b, 1.0f, 1e-6f) << c.rate << " at " << i;
        }
        nr_free(&state);
        EXPECT_EQ(state.frame_len, 0);
        EXPECT_TRUE(state.window.empty() && state.frame.empty() && !state.fft);
    }
}

TEST(NoiseReduction, RatesWithoutAUsableBlockAreRefused) {
    for (uint32_t rate : {0u, 49u, 4'000'000'000u}) {
        NrState state;
        EXPECT_EQ(nr_init(&state, rate, 20), 0) << rate;
        float block[4] = {};
        float out[4] = {};
        EXPECT_EQ(nr_process_frame(&state, block, out), 0) << rate;
    }
}

TEST(NoiseReduction, SilenceStaysSilentAtTheSameLength) {
    const std::string in = makeSound("silence.wav", "0:s=44100:d=1.013", {"-c:a", "pcm_s16le"});
    const std::string out = nrPath("silence-out.wav");
    ASSERT_EQ(nr_process_file(in.c_str(), out.c_str()), 1);
    const Decoded src = decode(in);
    const Decoded got = decode(out);
    ASSERT_FALSE(src.samples.empty());
    EXPECT_EQ(got.samples.size(), src.samples.size());
    EXPECT_EQ(got.codec, "pcm_s16le");
    EXPECT_EQ(got.rate, 44100);
    EXPECT_EQ(got.channels, 1);
    EXPECT_TRUE(
        std::all_of(got.samples.begin(), got.samples.end(), [](float v) { return v == 0; }));
}

// The cleaned file is written as its source was: same rate, channels and
// sample coding (an MP3 or a compressed WAV becomes 16-bit), and the tone in
// it at its own level, a near-full-scale one included (no wrap-around).
TEST(NoiseReduction, TheCleanedFileKeepsTheSourcesRateAndSampleFormat) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        double level;
        std::vector<std::string> encode;
        const char* codec;
    };
    const std::vector<Case> cases = {
        {"s16.wav", 44100, 1, 0.5, {"-c:a", "pcm_s16le"}, "pcm_s16le"},
        {"s16-loud.wav", 44100, 1, 0.97, {"-c:a", "pcm_s16le"}, "pcm_s16le"},
        {"s24.wav", 48000, 2, 0.5, {"-c:a", "pcm_s24le"}, "pcm_s24le"},
        {"s32.wav", 96000, 1, 0.5, {"-c:a", "pcm_s32le"}, "pcm_s32le"},
        {"u8.wav", 22050, 1, 0.5, {"-c:a", "pcm_u8"}, "pcm_u8"},
        {"f32.wav", 48000, 1, 0.5, {"-c:a", "pcm_f32le"}, "pcm_f32le"},
        {"f64.wav", 44100, 1, 0.5, {"-c:a", "pcm_f64le"}, "pcm_f64le"},
        {"adpcm.wav", 32000, 1, 0.5, {"-c:a", "adpcm_ms"}, "pcm_s16le"},
        {"stereo.mp3", 32000, 2, 0.5, {"-c:a", "libmp3lame"}, "pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tone = std::to_string(c.level) + "*sin(2*PI*440*t)+0.002*(random(0)-0.5)";
        std::string expression = tone;
        for (int k = 1; k < c.channels; ++k) expression += "|" + tone;
        const std::string in =
            makeSound(std::string("kept-") + c.name,
                      expression + ":s=" + std::to_string(c.rate) + ":d=1.5", c.encode);
        const std::string out = nrPath(std::string("kept-out-") + c.name + ".wav");
        ASSERT_EQ(nr_process_file(in.c_str(), out.c_str()), 1);
        const Decoded src = decode(in);
        const Decoded got = decode(out);
        EXPECT_EQ(got.codec, c.codec);
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(got.channels, c.channels);
        EXPECT_EQ(got.samples.size(), src.samples.size());
        ASSERT_GT(got.samples.size(), size_t(c.rate));
        // Half a second from the middle of the first channel.
        const std::vector<float> a = channel(src, 0), b = channel(got, 0);
        const size_t from = size_t(c.rate) / 2, to = size_t(c.rate);
        const double wanted = toneAmplitude(a, from, to, 440, c.rate);
        EXPECT_NEAR(toneAmplitude(b, from, to, 440, c.rate), wanted, 0.05 * wanted);
        EXPECT_LE(*std::max_element(b.begin(), b.end()), 1.0f);
    }
}

// A tone that plays for the last quarter of the file, over noise that runs
// throughout.
TEST(NoiseReduction, LoudToneKeepsItsLevelWhileTheNoiseFloorDrops) {
    constexpr int kRate = 44100;
    const std::string in =
        makeSound("tone.wav", "gte(t\\,3)*0.5*sin(2*PI*1000*t)+0.02*(2*random(0)-1):s=44100:d=4.01",
                  {"-c:a", "pcm_f32le"});
    const std::string out = nrPath("tone-out.wav");
    ASSERT_EQ(nr_process_file(in.c_str(), out.c_str()), 1);
    const Decoded src = decode(in);
    const Decoded got = decode(out);
    ASSERT_EQ(got.samples.size(), src.samples.size());
    ASSERT_EQ(got.rate, kRate);
    ASSERT_EQ(got.channels, 1);

    // From 0.3 s after the tone starts, when the per-bin smoothing has settled.
    const size_t from = static_cast<size_t>(3.3 * kRate);
    const size_t to = src.samples.size();
    const double toneIn = toneAmplitude(src.samples, from, to, 1000.0, kRate);
    const double toneOut = toneAmplitude(got.samples, from, to, 1000.0, kRate);
    ASSERT_GT(toneIn, 0.45);
    EXPECT_NEAR(2.0 * db(toneOut / toneIn), 0.0, 0.5);

    // Noise well away from the tone, alone and while the tone plays.
    for (const double at : {1.0, 3.4}) {
        const auto start = static_cast<size_t>(at * kRate);
        const double noiseIn = bandPower(src.samples, start, 4096, 3000.0, 15000.0, kRate);
        const double noiseOut = bandPower(got.samples, start, 4096, 3000.0, 15000.0, kRate);
        EXPECT_LE(db(noiseOut / noiseIn), -10.0) << "at " << at << " s";
    }
}

// A tone that plays from the first sample to the last is sound, not noise,
// however steady: it keeps its level (the profile learned from the whole file
// once took it for noise and lowered it by 20 dB), while the noise around it
// drops.
TEST(NoiseReduction, SteadyToneInSteadyNoiseKeepsItsLevel) {
    constexpr int kRate = 44100;
    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"steady-loud.wav", "0.1*sin(2*PI*1000*t)+0.03*(2*random(0)-1):s=44100:d=4"},
        {"steady-quiet.wav", "0.01*sin(2*PI*1000*t)+0.03*(2*random(0)-1):s=44100:d=4"},
        {"steady-low.wav", "0.05*sin(2*PI*220*t)+0.03*(2*random(0)-1):s=44100:d=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = makeSound(c.name, c.source, {"-c:a", "pcm_f32le"});
        const std::string out = nrPath(std::string("out-") + c.name);
        ASSERT_EQ(nr_process_file(in.c_str(), out.c_str()), 1);
        const Decoded src = decode(in);
        const Decoded got = decode(out);
        ASSERT_EQ(got.samples.size(), src.samples.size());
        const double hz = std::strstr(c.source, "220") ? 220.0 : 1000.0;
        const size_t from = kRate / 2;
        const size_t to = src.samples.size() - kRate / 2;
        const double toneIn = toneAmplitude(src.samples, from, to, hz, kRate);
        const double toneOut = toneAmplitude(got.samples, from, to, hz, kRate);
        EXPECT_NEAR(2.0 * db(toneOut / toneIn), 0.0, 1.0);
        const double noiseIn = bandPower(src.samples, 2 * kRate, 4096, 3000.0, 15000.0, kRate);
        const double noiseOut = bandPower(got.samples, 2 * kRate, 4096, 3000.0, 15000.0, kRate);
        EXPECT_LE(db(noiseOut / noiseIn), -20.0);
    }
}

// Speech made by espeak-ng under white and pink noise at a known level, so
// the clean voice is known: the voice comes out closer to the clean one than
// it went in (SNR over the speech), the pauses drop far, and the speech keeps
// its energy.
TEST(NoiseReduction, SpeechInNoiseComesOutCleanerWithItsEnergy) {
    constexpr int kRate = 44100;
    const std::string spoken = nrPath("spoken.wav");
    const ProcessResult said = runProcess(
        "espeak-ng", {"-s", "150", "-w", spoken,
                      "Seven silver swans swam silently seaward. The hiss between the words "
                      "goes away."});
    ASSERT_EQ(said.exitCode, 0) << said.err;
    // The voice at 44.1 kHz after a second of nothing, half a second after it.
    const std::string clean = makeSound("speech-clean.wav", "0:s=44100:d=1", {});
    runFfmpeg({"-i", spoken, "-af", "aresample=44100,adelay=1000,apad=pad_dur=0.5,volume=0.7",
               "-ac", "1", "-c:a", "pcm_f32le", clean});
    const Decoded voice = decode(clean);
    ASSERT_GT(voice.samples.size(), size_t{3 * kRate});
    const std::vector<float>& s = voice.samples;

    // Where the voice is: any sample above -80 dBFS, widened by 25 ms.
    std::vector<bool> speaking(s.size(), false);
    const long reach = kRate / 40;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 1e-4f)
            for (long j = std::max(0L, long(i) - reach);
                 j < std::min(long(s.size()), long(i) + reach); ++j)
                speaking[size_t(j)] = true;
    auto snr = [&](const std::vector<float>& y) {
        double signal = 0, error = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (speaking[i]) {
                signal += double(s[i]) * s[i];
                error += (double(y[i]) - s[i]) * (double(y[i]) - s[i]);
            }
        return db(signal / error);
    };
    auto energy = [&](const std::vector<float>& y) {
        double sum = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (speaking[i]) sum += double(y[i]) * y[i];
        return sum;
    };
    auto pauses = [&](const std::vector<float>& y) {
        double sum = 0;
        size_t count = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (!speaking[i]) sum += double(y[i]) * y[i], ++count;
        return db(sum / double(count));
    };

    struct Case {
        const char* colour;
        double leastGain;  // dB of SNR
    };
    for (const Case c : {Case{"white", 3.0}, Case{"pink", 0.5}}) {
        SCOPED_TRACE(c.colour);
        const std::string noisy = nrPath(std::string("speech-") + c.colour + ".wav");
        runFfmpeg({"-i", clean, "-f", "lavfi", "-i",
                   std::string("anoisesrc=c=") + c.colour + ":a=0.03:r=44100:s=11",
                   "-filter_complex", "[0:a][1:a]amix=inputs=2:duration=first:normalize=0", "-c:a",
                   "pcm_f32le", noisy});
        const std::string out = nrPath(std::string("speech-") + c.colour + "-out.wav");
        ASSERT_EQ(nr_process_file(noisy.c_str(), out.c_str()), 1);
        const Decoded x = decode(noisy);
        const Decoded y = decode(out);
        ASSERT_EQ(x.samples.size(), s.size());
        ASSERT_EQ(y.samples.size(), s.size());
        EXPECT_GE(snr(y.samples) - snr(x.samples), c.leastGain)
            << "SNR " << snr(x.samples) << " -> " << snr(y.samples) << " dB";
        EXPECT_LE(pauses(y.samples), pauses(x.samples) - 20.0);
        EXPECT_NEAR(db(energy(y.samples) / energy(s)), 0.0, 1.0);
    }
}

// Loud noise bursts over a quiet floor, different in each channel. A broadband
// signal correlates sharply, so a shift of even one sample shows; the file ends
// inside a burst and not on a block boundary, so a lost last block shows too.
TEST(NoiseReduction, StereoKeepsLayoutLengthAndAlignment) {
    constexpr int kRate = 48000;
    const std::string in =
        makeSound("bursts.wav",
                  "gt(mod(t\\,1)\\,0.6)*0.5*(2*random(0)-1)+0.003*(2*random(1)-1)|"
                  "gt(mod(t\\,1)\\,0.6)*0.4*(2*random(2)-1)+0.003*(2*random(3)-1)"
                  ":s=48000:c=stereo:d=2.953",
                  {"-c:a", "pcm_s16le"});
    const std::string out = nrPath("bursts-out.wav");
    ASSERT_EQ(nr_process_file(in.c_str(), out.c_str()), 1);
    const Decoded src = decode(in);
    const Decoded got = decode(out);
    ASSERT_EQ(src.channels, 2);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.layout, src.layout);
    EXPECT_EQ(got.rate, kRate);
    ASSERT_EQ(got.samples.size(), src.samples.size());
    ASSERT_NE(src.samples.size() % 960, 0u) << "the input should end mid-block";

    for (int c = 0; c < 2; ++c) {
        const std::vector<float> x = channel(src, c);
        const std::vector<float> y = channel(got, c);
        // Inside the burst of 1.6 .. 2.0 s, past its first few blocks.
        const long from = static_cast<long>(1.7 * kRate);
        const long len = kRate / 4;
        long bestLag = 0;
        double best = -1.0;
        for (long lag = -1000; lag <= 1000; ++lag) {
            double sum = 0.0;
            for (long i = from; i < from + len; ++i) sum += static_cast<double>(x[i]) * y[i + lag];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0) << "channel " << c;

        // The last block (10 ms of stereo) is there and aligned: in a burst the
        // gain is near 1, so output and input correlate closely.
        const size_t n = x.size();
        const size_t tail = kRate / 100;
        double xy = 0.0;
        double xx = 0.0;
        double yy = 0.0;
        for (size_t i = n - tail; i < n; ++i) {
            xy += static_cast<double>(x[i]) * y[i];
            xx += static_cast<double>(x[i]) * x[i];
            yy += static_cast<double>(y[i]) * y[i];
        }
        ASSERT_GT(std::sqrt(xx / tail), 0.1) << "channel " << c;
        EXPECT_GT(xy / std::sqrt(xx * yy), 0.9) << "channel " << c;
        EXPECT_NEAR(db(yy / xx), 0.0, 2.0) << "channel " << c;
    }
}

TEST(NoiseReduction, EverySampleFormatReadsToTheSameScale) {
    struct Case {
        const char* name;
        const char* codec;
    };
    const Case cases[] = {{"u8.wav", "pcm_u8"},     {"s16.wav", "pcm_s16le"},
                          {"s24.wav", "pcm_s24le"}, {"s32.wav", "pcm_s32le"},
                          {"f32.wav", "pcm_f32le"}, {"sine.mp3", "libmp3lame"}};
    const double amplitude = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            makeSound(c.name, "0.5*sin(2*PI*440*t)|0.5*cos(2*PI*440*t):s=44100:c=stereo:d=2",
                      {"-c:a", c.codec});
        uint32_t channels = 0;
        uint32_t rate = 0;
        uint64_t count = 0;
        const auto samples = nr_read_audio_f32(path.c_str(), &channels, &rate, &count);
        ASSERT_TRUE(samples);
        EXPECT_EQ(channels, 2u);
        EXPECT_EQ(rate, 44100u);
        EXPECT_EQ(count, samples->size());
        ASSERT_GT(samples->size(), 2u * 44100u);
        // A full-scale-relative level, independent of any other decoder.
        EXPECT_NEAR(db(rms(*samples, 0, samples->size()) / (amplitude / std::sqrt(2.0))), 0.0,
                    std::strcmp(c.codec, "libmp3lame") == 0 ? 0.3 : 0.05);

        if (std::strcmp(c.codec, "libmp3lame") == 0) continue;  // decoders differ in padding
        const Decoded ref = decode(path);
        ASSERT_EQ(samples->size(), ref.samples.size());
        float worst = 0.0f;
        for (size_t i = 0; i < ref.samples.size(); ++i)
            worst = std::max(worst, std::abs((*samples)[i] - ref.samples[i]));
        EXPECT_LE(worst, 1e-6f);
    }
}

// The header's sample count only sizes the reader's buffer: a file cut short
// gives what it holds, a streamed file (count 0xFFFFFFFF) what runs to its end.
TEST(NoiseReduction, ReadsWhatTheFileHoldsWhateverItsHeaderSays) {
    const std::string source =
        makeSound("counts.wav", "0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=22050:c=stereo:d=3.7",
                  {"-c:a", "pcm_s16le"});
    const Decoded whole = decode(source);
    std::ifstream in(source, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const size_t samplesAt = data + 8;

    struct Case {
        const char* name;
        size_t keepFrames;   // of the source's samples
        bool streamedCount;  // data size 0xFFFFFFFF
    };
    const size_t frames = whole.samples.size() / 2;
    const Case cases[] = {{"cut-short.wav", frames / 3 + 7, false},
                          {"streamed.wav", frames, true},
                          {"streamed-cut.wav", frames - 1001, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = bytes.substr(0, samplesAt + c.keepFrames * 4);
        if (c.streamedCount) file.replace(data + 4, 4, "\xff\xff\xff\xff", 4);
        const std::string path = nrPath(c.name);
        std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
        uint32_t channels = 0, rate = 0;
        uint64_t count = 0;
        const auto samples = nr_read_audio_f32(path.c_str(), &channels, &rate, &count);
        ASSERT_TRUE(samples);
        ASSERT_EQ(count, 2 * c.keepFrames);
        ASSERT_EQ(samples->size(), count);
        EXPECT_TRUE(std::equal(samples->begin(), samples->end(), whole.samples.begin()));
    }
}

// An MP3's Info header states its frame count; one that claims hours in a file
// of a few KB must neither cost the memory of hours nor change what is read.
TEST(NoiseReduction, AnMp3ThatClaimsHoursCostsOnlyWhatItHolds) {
    const std::string source =
        makeSound("claims.mp3", "0.5*sin(2*PI*440*t):s=44100:d=0.5", {"-c:a", "libmp3lame"});
    std::ifstream in(source, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t tag = bytes.find("Info");
    if (tag == std::string::npos) tag = bytes.find("Xing");
    ASSERT_NE(tag, std::string::npos) << "no Info header to lie in";
    ASSERT_TRUE(bytes[tag + 7] & 1) << "the Info header states no frame count";
    // 200000 frames of 1152 samples: 230 million, 0.9 GB as floats.
    const char claim[] = {0x00, 0x03, 0x0d, 0x40};
    bytes.replace(tag + 8, 4, claim, 4);
    const std::string lying = nrPath("lying.mp3");
    std::ofstream(lying, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    uint32_t channels = 0, rate = 0;
    uint64_t truthful = 0, count = 0;
    ASSERT_TRUE(nr_read_audio_f32(source.c_str(), &channels, &rate, &truthful));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto samples = nr_read_audio_f32(lying.c_str(), &channels, &rate, &count);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(samples);
    EXPECT_EQ(count, samples->size());
    // The decoder may trim the encoder's padding only where it believes the end is.
    EXPECT_NEAR(double(count), double(truthful), 2 * 1152);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak grew, in KiB";
}

TEST(NoiseReduction, FailuresAreNeverReportedAsSuccess) {
    const std::string good =
        makeSound("short.wav", "0.3*sin(2*PI*440*t):s=22050:d=0.5", {"-c:a", "pcm_s16le"});
    const std::string text = nrPath("notes.wav");
    std::ofstream(text) << "not a sound\n";
    const std::string empty = nrPath("empty.wav");
    std::ofstream{empty};
    const std::string missingInput = nrPath("nothing-here.wav");
    const std::string missingDir = nrPath("no-such-folder") + "/out.wav";
    const std::string folder = scratchDir();

    struct Case {
        const char* what;
        const char* in;
        const char* out;
    };
    const std::string outs[] = {nrPath("f1.wav"), nrPath("f2.wav"), nrPath("f3.wav"),
                                nrPath("f4.wav")};
    std::vector<Case> cases = {
        {"text named .wav", text.c_str(), outs[0].c_str()},
        {"empty file", empty.c_str(), outs[1].c_str()},
        {"missing input", missingInput.c_str(), outs[2].c_str()},
        {"no input path", nullptr, outs[3].c_str()},
        {"empty input path", "", outs[3].c_str()},
        {"no output path", good.c_str(), nullptr},
        {"output in a missing folder", good.c_str(), missingDir.c_str()},
        {"output is a folder", good.c_str(), folder.c_str()},
    };
    // A device that takes no bytes: the write comes up short.
    if (std::filesystem::exists("/dev/full"))
        cases.push_back({"full device", good.c_str(), "/dev/full"});

    for (const Case& c : cases) {
        EXPECT_EQ(nr_process_file(c.in, c.out), 0) << c.what;
        if (c.out && std::strncmp(c.out, "/dev/", 5) != 0) {
            EXPECT_FALSE(std::filesystem::is_regular_file(c.out)) << c.what;
        }
    }

    // The writer alone, on a short write: a failure, and the process goes on.
    const float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(nr_write_wav_f32("/dev/full", samples, 8000, 4, 1), 0);
    }
    EXPECT_EQ(nr_write_wav_f32(missingDir.c_str(), samples, 8000, 4, 1), 0);
}

}  // namespace
