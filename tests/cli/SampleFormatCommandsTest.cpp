#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

using test::ProcessResult;

constexpr int kRate = 44100;
// Full scale is 1. Half a step of a float's 24-bit mantissa below full scale
// (a 24-bit integer's rounding is twice that), and a step of 16 bits.
const double kFloat = std::ldexp(1.0, -25);
const double k16Bit = std::ldexp(1.0, -15);

// 2.5 s of stereo noise at a level that is not a round number, so that every
// bit of every sample carries something and any loss of precision shows.
// `file` names the fixture; `format` is how the ffmpeg tool writes it.
std::string noise(const std::string& file, const std::vector<std::string>& format) {
    std::vector<std::string> args{"-f",
                                  "lavfi",
                                  "-i",
                                  "anoisesrc=color=white:amplitude=0.73:seed=11:duration=2.5:"
                                  "sample_rate=" +
                                      std::to_string(kRate),
                                  "-ac",
                                  "2"};
    args.insert(args.end(), format.begin(), format.end());
    return test::makeFixture("fmt-noise-" + file, args);
}

// Samples as the ffmpeg tool decodes them, as 64-bit floats (which hold
// every 32-bit integer and float sample exactly).
std::vector<double> decode(const std::string& path, const std::vector<std::string>& filter = {}) {
    std::vector<std::string> args{"-v", "error", "-nostdin", "-i", path};
    args.insert(args.end(), filter.begin(), filter.end());
    args.insert(args.end(), {"-f", "f64le", "-"});
    const ProcessResult r = test::runProcess("ffmpeg", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> out(r.out.size() / sizeof(double));
    std::memcpy(out.data(), r.out.data(), out.size() * sizeof(double));
    return out;
}

// The source's samples from frame `first` on, `frames` of them.
std::vector<double> sourceSamples(const std::string& path, int first, int frames) {
    return decode(path, {"-af", "atrim=start_sample=" + std::to_string(first) +
                                    ":end_sample=" + std::to_string(first + frames)});
}

double worstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::string formType(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(8)) return {};
    return file.read(4).toStdString();
}

struct TrimCase {
    const char* name;
    const char* source;               // the fixture's file name
    std::vector<std::string> format;  // how the ffmpeg tool writes it
    const char* extension;            // of the output
    const char* codec;                // ffprobe's codec_name of the output
    int bits;                         // ffprobe's bits_per_sample
    const char* form;                 // the IFF form type (AIFF or AIFC), or null for WAV
    // How far a sample may stray from the source's, full scale being 1.
    double tolerance;
};

// A second of each source, cut out of the middle: the output keeps the
// source's samples where its container can hold them.
TEST(SampleFormatCommands, SelectionKeepsTheSourcesSamples) {
    const std::vector<std::string> s24 = {"-c:a", "pcm_s24le"};
    const std::vector<std::string> f32 = {"-c:a", "pcm_f32le"};
    const std::vector<std::string> flac24 = {
        "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"};
    const TrimCase cases[] = {
        {"24-bit WAV", "s24.wav", s24, "wav", "pcm_s24le", 24, nullptr, 0},
        {"8-bit WAV", "u8.wav", {"-c:a", "pcm_u8"}, "wav", "pcm_u8", 8, nullptr, 0},
        {"float WAV", "f32.wav", f32, "wav", "pcm_f32le", 32, nullptr, 0},
        {"16-bit WAV", "s16.wav", {"-c:a", "pcm_s16le"}, "wav", "pcm_s16le", 16, nullptr, 0},
        // The renderer works in 32-bit floats: 32-bit integers and doubles
        // keep their 24-bit mantissa, rounded to the nearest.
        {"32-bit WAV", "s32.wav", {"-c:a", "pcm_s32le"}, "wav", "pcm_s32le", 32, nullptr, kFloat},
        {"double WAV", "f64.wav", {"-c:a", "pcm_f64le"}, "wav", "pcm_f32le", 32, nullptr, kFloat},
        // The ffmpeg tool makes 24-bit FLAC from 32-bit words with 24 bits used.
        {"24-bit FLAC", "s24.flac", flac24, "wav", "pcm_s24le", 24, nullptr, 0},
        {"24-bit WAV to AIFF", "s24.wav", s24, "aif", "pcm_s24be", 24, "AIFF", 0},
        {"24-bit WAV to AIFC", "s24.wav", s24, "aifc", "pcm_s24be", 24, "AIFC", 0},
        {"float WAV to AIFC", "f32.wav", f32, "aifc", "pcm_f32be", 32, "AIFC", 0},
        // Lossy sources keep the 16 bits they always had: the decoder's
        // samples, rounded to 16 bits.
        {"MP3", "mp3.mp3", {"-c:a", "libmp3lame"}, "wav", "pcm_s16le", 16, nullptr, k16Bit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = noise(c.source, c.format);
        const std::string out = test::scratchDir() + "/fmt-trim." + c.extension;
        QFile::remove(QString::fromStdString(out));
        const ProcessResult r =
            test::runCli({"audio-trim", source, "-o", out, "--from", "1", "--to", "2", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
        EXPECT_EQ(audio.value("codec_name").toString().toStdString(), c.codec);
        EXPECT_EQ(test::probeNumber(audio.value("bits_per_sample")), c.bits);
        if (c.form) {
            EXPECT_EQ(formType(out), c.form);
        }

        const std::vector<double> got = decode(out);
        const std::vector<double> want = sourceSamples(source, kRate, kRate);
        ASSERT_EQ(got.size(), size_t(2 * kRate));
        ASSERT_EQ(want.size(), got.size());
        if (c.tolerance == 0) {
            EXPECT_TRUE(got == want) << "worst difference " << worstDifference(got, want);
        } else {
            EXPECT_LE(worstDifference(got, want), c.tolerance);
        }
    }
}

// The pitch and tempo tools work from the selection written as WAV, and
// write their result in that file's format.
TEST(SampleFormatCommands, VoiceAndTempoKeep24Bits) {
    const std::string source = noise("s24.wav", {"-c:a", "pcm_s24le"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"voice", {"voice", source, "--from", "0.5", "--to", "2", "--pitch", "3"}},
        {"tempo", {"tempo", source, "--from", "0.5", "--to", "2", "--speed", "1.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = test::scratchDir() + "/fmt-" + c.name + ".wav";
        QFile::remove(QString::fromStdString(out));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, "-q"});
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
        EXPECT_EQ(audio.value("codec_name").toString(), "pcm_s24le");
        EXPECT_EQ(test::probeNumber(audio.value("bits_per_sample")), 24);
        // The low 8 of the 24 bits are used: not 16-bit samples in a wider word.
        const std::vector<double> samples = decode(out);
        ASSERT_FALSE(samples.empty());
        size_t fine = 0;
        for (double x : samples) {
            const auto steps = static_cast<int64_t>(std::llround(x * 8388608.0));
            if (steps % 256 != 0) ++fine;
        }
        EXPECT_GT(fine, samples.size() / 2);
    }
}

}  // namespace
}  // namespace brindle
