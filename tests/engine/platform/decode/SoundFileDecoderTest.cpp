/*
 * Checks the sound file decoder against the ffmpeg command-line tool. A fixed pink-noise clip is
 * generated in several codecs. Its whole decode must match the tool's float output sample for
 * sample, and a seek followed by reading must reproduce the whole decode from the target frame on.
 * Separate tests cover rate and channel conversion on request, length estimates for containers
 * that state no length, and failure on files without sound. `judge` produces the reference by
 * having the tool write raw interleaved 32-bit floats, then splits them into one vector per
 * channel.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "SoundFileDecoder.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// Pink noise, so that a shift by one sample shows.
std::string noise(const std::string& ext, const std::vector<std::string>& codec) {
    // Four seconds of stereo at 44100 Hz with a fixed seed, so every fixture built from these
    // arguments holds the same noise.
    std::vector<std::string> args = {"-f",  "lavfi", "-i", "anoisesrc=d=4:c=pink:r=44100:a=0.3:s=5",
                                     "-ac", "2"};
    args.insert(args.end(), codec.begin(), codec.end());
    return makeFixture("sd-noise." + ext, args);
}

// The ffmpeg tool's decoding of `path`, as planes of float samples.
std::vector<std::vector<float>> judge(const std::string& path, int channels) {
    // The reference is written beside the fixture with an added suffix.
    const std::string raw = path + ".judge.f32";
    runFfmpeg({"-i", path, "-f", "f32le", "-acodec", "pcm_f32le", raw});
    QFile file(QString::fromStdString(raw));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    // The samples are interleaved, so the frame count is bytes / 4 / channels. Any partial
    // trailing frame is dropped.
    const size_t frames = bytes.size() / sizeof(float) / channels;
    std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) planes[c][i] = samples[i * channels + c];
    return planes;
}

// Compares `a` starting at `from` with `b` starting at 0, so a window read after a seek can be
// checked against the whole decode. `a` must hold at least `from + count` samples.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from,
                         size_t count) {
    double worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, double(std::abs(a[from + i] - b[i])));
    return worst;
}

struct Case {
    const char* ext;
    std::vector<std::string> codec;
    double tolerance;  // the ffmpeg tool converts through the same decoders
};

class SoundFileDecoderFormats : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SoundFileDecoderFormats, WholeFileMatchesTheFfmpegTool) {
    const Case& c = GetParam();
    const std::string path = noise(c.ext, c.codec);
    std::vector<std::vector<float>> channels;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(SoundFileDecoder::decodeWhole(path, channels, rate, error)) << error;
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(channels.size(), 2u);
    const auto reference = judge(path, 2);
    // The frame counts must match exactly, not just the sample values.
    ASSERT_EQ(channels[0].size(), reference[0].size());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(largestDifference(channels[ch], reference[ch], 0, reference[ch].size()),
                  c.tolerance);
}

// A seek lands on the exact frame: what follows is what a decode from the
// start gives there.
TEST_P(SoundFileDecoderFormats, SeekLandsOnTheExactFrame) {
    const Case& c = GetParam();
    const std::string path = noise(c.ext, c.codec);
    std::vector<std::vector<float>> whole;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(SoundFileDecoder::decodeWhole(path, whole, rate, error)) << error;
    // Targets are the first frame, an early frame, and 44100 * 2 + 12345 = 100545, about 2.28 s
    // in.
    for (const int64_t target : {int64_t{0}, int64_t{777}, int64_t{44100 * 2 + 12345}}) {
        auto decoder = SoundFileDecoder::open(path, error);
        ASSERT_TRUE(decoder) << error;
        ASSERT_TRUE(decoder->seekToFrame(target)) << decoder->error();
        std::vector<float> got;
        const float* const* planes = nullptr;
        // Reads blocks until at least 8192 frames of the second channel are collected. A
        // non-positive count means the stream ended or failed before that.
        while (got.size() < 8192) {
            const int n = decoder->next(planes);
            ASSERT_GT(n, 0) << decoder->error();
            got.insert(got.end(), planes[1], planes[1] + n);
        }
        // Decoding again from a new point may differ by rounding, never by a shift.
        EXPECT_LE(largestDifference(whole[1], got, static_cast<size_t>(target), 8192), 1e-4)
            << c.ext << " at " << target;
    }
}

// 16-bit PCM converts to float almost exactly, so its tolerance is tightest. For AAC, `-aac_pns 0`
// turns off perceptual noise substitution, whose decoded noise need not match between two
// decoders. The last argument names each instance after its file extension.
INSTANTIATE_TEST_SUITE_P(Codecs, SoundFileDecoderFormats,
                         ::testing::Values(Case{"wav", {"-c:a", "pcm_s16le"}, 1e-6},
                                           Case{"m4a", {"-c:a", "aac", "-aac_pns", "0"}, 1e-5},
                                           Case{"mp3", {"-c:a", "libmp3lame"}, 1e-5}),
                         [](const auto& info) { return std::string(info.param.ext); });

TEST(SoundFileDecoder, ConvertsRateAndChannelsOnRequest) {
    const std::string path = noise("wav", {"-c:a", "pcm_s16le"});
    std::string error;
    SoundDecodeOptions options;
    options.sampleRate = 48000;
    options.channels = 1;
    // Asks for 48000 Hz mono from a 44100 Hz stereo file. The decoder then reports the requested
    // format and keeps the file's own rate separately.
    auto decoder = SoundFileDecoder::open(path, error, options);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->sampleRate(), 48000);
    EXPECT_EQ(decoder->fileSampleRate(), 44100);
    EXPECT_EQ(decoder->channels(), 1);
    int64_t frames = 0;
    const float* const* planes = nullptr;
    for (int n; (n = decoder->next(planes)) > 0;) frames += n;
    // Four seconds at 48000 Hz is 192000 frames, with a tolerance of 48 frames (1 ms) for
    // resampler edges.
    EXPECT_NEAR(frames, 4 * 48000, 48);
}

// A container that states no length still gives the length its sound plays
// for (a waveform lays its columns out by it), as the ffmpeg tool decodes it.
TEST(SoundFileDecoder, EstimatesTheLengthWhenTheContainerStatesNone) {
    for (Fixture fixture : unstatedLengthFixtures()) {
        SCOPED_TRACE(fixtureName(fixture));
        const std::string path = fixturePath(fixture);
        std::string error;
        auto decoder = SoundFileDecoder::open(path, error);
        ASSERT_TRUE(decoder) << error;
        ASSERT_EQ(decoder->channels(), 1);
        const double decoded = double(judge(path, 1)[0].size());
        ASSERT_GT(decoded, 0);
        // Within one frame of the codec (Opus 20 ms, AAC 1024 samples).
        EXPECT_NEAR(double(decoder->estimatedFrames()), decoded, 0.025 * decoder->sampleRate());
    }
}

TEST(SoundFileDecoder, RefusesFilesWithoutSound) {
    const std::vector<std::string> paths = {
        fixturePath(Fixture::TextAsMp4), fixturePath(Fixture::ZeroByte),
        fixturePath(Fixture::SilentMovie), scratchDir() + "/no-such-file.wav"};
    for (const auto& path : paths) {
        // Outputs are filled with junk beforehand, so the checks below prove that a failure clears
        // them to empty, 0 and a non-empty message.
        std::vector<std::vector<float>> channels{{1.0f}};
        int rate = 7;
        std::string error;
        EXPECT_FALSE(SoundFileDecoder::decodeWhole(path, channels, rate, error)) << path;
        EXPECT_TRUE(channels.empty());
        EXPECT_EQ(rate, 0);
        EXPECT_FALSE(error.empty());
    }
}
