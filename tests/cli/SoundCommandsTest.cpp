/*
 * Runs the brindle-cli program as a separate process on generated sine tones and checks what the
 * voice, tempo and denoise commands write. Each output's duration and codec are checked with
 * ffprobe, and its pitch is measured by counting zero crossings. sine caches each tone in the
 * scratch directory under its name. decodeMono turns any output into 44.1 kHz mono floats, which
 * is the rate frequencyOf assumes. Further tests cover rejected arguments, two jobs running at
 * once, and Ctrl-C arriving partway through a job.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <csignal>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

using test::ProcessResult;

// A tone is generated only when its file is missing. A name reused with a different frequency,
// length or format would silently return the earlier file. Format options go before the output
// path so that they apply to the output.
std::string sine(const std::string& name, int frequency, double seconds,
                 const std::vector<std::string>& format = {}) {
    const std::string path = test::scratchDir() + "/snd-" + name;
    if (!QFile::exists(QString::fromStdString(path))) {
        std::vector<std::string> args{"-f", "lavfi", "-i",
                                      "sine=frequency=" + std::to_string(frequency) +
                                          ":sample_rate=44100:duration=" + std::to_string(seconds)};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(path);
        test::runFfmpeg(args);
    }
    return path;
}

// Mixes down to one channel at 44100 Hz so that frequencyOf's rate is right for every source.
// Integer division drops any trailing partial float.
std::vector<float> decodeMono(const std::string& path) {
    const ProcessResult r = test::runProcess(
        "ffmpeg", {"-v", "error", "-i", path, "-ac", "1", "-ar", "44100", "-f", "f32le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<float> out(r.out.size() / sizeof(float));
    std::memcpy(out.data(), r.out.data(), out.size() * sizeof(float));
    return out;
}

// Rising zero crossings per second over the middle half (clear of edges).
double frequencyOf(const std::vector<float>& x) {
    // For 2 s at 44100 Hz, that is 88200 samples: a = 22050, b = 66150, a window of 1 s. A 440 Hz
    // tone then gives about 440 crossings, which works out to 440 Hz. An empty input gives 0.
    const size_t a = x.size() / 4, b = x.size() * 3 / 4;
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) ++crossings;
    return b > a ? crossings * 44100.0 / double(b - a) : 0;
}

double durationOf(const std::string& path) {
    return test::probeDuration(test::ffprobe(path));
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    double duration;   // seconds
    double frequency;  // Hz
};

TEST(SoundCommands, VoiceAndTempoChangeWhatTheyShould) {
    const std::string in = sine("a440.wav", 440, 4);
    // +12 semitones is an octave, doubling 440 Hz to 880 Hz. A rate of +100% doubles both speed
    // and pitch, so 4 s becomes 2 s at 880 Hz. --speed 0.54 is used as 0.5, so 4 s stretches to 8
    // s.
    const Case cases[] = {
        {"voice unchanged", {"voice", "--from", "1", "--to", "3"}, 2, 440},
        {"voice octave up", {"voice", "--pitch", "12"}, 4, 880},
        {"voice rate +100%", {"voice", "--rate", "100"}, 2, 880},
        {"tempo twice", {"tempo", "--speed", "2"}, 2, 440},
        {"tempo rounds to tenths", {"tempo", "--speed", "0.54"}, 4 / 0.5, 440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = test::scratchDir() + "/snd-out.wav";
        QFile::remove(QString::fromStdString(out));
        std::vector<std::string> args = c.args;
        // The command name must stay first, so the input goes right after it.
        args.insert(args.begin() + 1, in);
        args.insert(args.end(), {"-o", out, "-q"});
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Duration may be off by 1% and frequency by 2%.
        EXPECT_NEAR(durationOf(out), c.duration, c.duration * 0.01);
        EXPECT_NEAR(frequencyOf(decodeMono(out)), c.frequency, c.frequency * 0.02);
    }
}

// The window's sound tools offer M4A, AIFF and MP3 beside WAV; the command line
// writes the same by the destination's name.
TEST(SoundCommands, JobsWriteTheFormatTheNameAsks) {
    const std::string in = sine("e440.wav", 440, 2);
    struct Format {
        std::vector<std::string> job;
        const char* extension;
        const char* codec;
    };
    // Only the extension chooses the container and codec. The 16-bit source written to .aif
    // becomes big-endian 16-bit PCM. A speed of 1 keeps the 2 s length.
    const Format cases[] = {
        {{"voice"}, "m4a", "aac"},
        {{"tempo", "--speed", "1"}, "mp3", "mp3"},
        {{"denoise"}, "aif", "pcm_s16be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job.front());
        const std::string out = test::scratchDir() + "/snd-format." + c.extension;
        QFile::remove(QString::fromStdString(out));
        std::vector<std::string> args = c.job;
        args.insert(args.begin() + 1, in);
        args.insert(args.end(), {"-o", out, "-q"});
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
        EXPECT_EQ(audio.value("codec_name").toString(), c.codec);
        EXPECT_NEAR(durationOf(out), 2, 0.1);
        EXPECT_NEAR(frequencyOf(decodeMono(out)), 440, 440 * 0.02);
    }
}

// If the two jobs shared a work file, one output would carry the other's tone. The 330 Hz tone
// must stay at 330 Hz, while the 550 Hz tone, an octave up, must become 1100 Hz.
TEST(SoundCommands, JobsSideBySideKeepTheirOwnWorkFiles) {
    const std::string low = sine("b330.wav", 330, 6), high = sine("c550.wav", 550, 6);
    const std::string outLow = test::scratchDir() + "/snd-low.wav";
    const std::string outHigh = test::scratchDir() + "/snd-high.wav";
    // std::launch::async starts a thread at once, so both processes really overlap.
    auto a = std::async(std::launch::async, [&] {
        return test::runCli({"voice", low, "-o", outLow, "-q"});
    });
    auto b = std::async(std::launch::async, [&] {
        return test::runCli({"voice", high, "-o", outHigh, "--pitch", "12", "-q"});
    });
    ASSERT_EQ(a.get().exitCode, 0);
    ASSERT_EQ(b.get().exitCode, 0);
    EXPECT_NEAR(frequencyOf(decodeMono(outLow)), 330, 330 * 0.02);
    EXPECT_NEAR(frequencyOf(decodeMono(outHigh)), 1100, 1100 * 0.02);
}

TEST(SoundCommands, DenoiseKeepsTheSourcesRateChannelsAndSampleFormat) {
    struct Case {
        std::string in;
        const char* codec;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {sine("noisy.wav", 440, 2), "pcm_s16le", 44100, 1},
        {sine("noisy-s24.wav", 440, 2, {"-ar", "48000", "-ac", "2", "-c:a", "pcm_s24le"}),
         "pcm_s24le", 48000, 2},
        {sine("noisy-f32.wav", 440, 2, {"-c:a", "pcm_f32le"}), "pcm_f32le", 44100, 1},
        // An MP3 has no sample format of its own: 16-bit, at its own rate.
        {sine("noisy.mp3", 440, 2, {"-ar", "48000", "-ac", "2", "-c:a", "libmp3lame"}), "pcm_s16le",
         48000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string out = test::scratchDir() + "/snd-clean.wav";
        QFile::remove(QString::fromStdString(out));
        const ProcessResult r = test::runCli({"denoise", c.in, "-o", out, "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject probe = test::ffprobe(out);
        const QJsonObject audio = test::probeStream(probe, "audio");
        EXPECT_EQ(audio.value("codec_name").toString(), c.codec);
        EXPECT_EQ(audio.value("sample_rate").toString().toInt(), c.rate);
        EXPECT_EQ(audio.value("channels").toInt(), c.channels);
        // The cleaned file must last as long as its source, within 0.06 s.
        EXPECT_NEAR(test::probeDuration(probe), durationOf(c.in), 0.06);
        EXPECT_NEAR(frequencyOf(decodeMono(out)), 440, 440 * 0.02);
    }
}

TEST(SoundCommands, BadInputsAndArguments) {
    const std::string in = sine("d440.wav", 440, 1);
    const std::string out = test::scratchDir() + "/snd-never.wav";
    QFile::remove(QString::fromStdString(out));
    struct Bad {
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    // A bad or missing argument exits with 2; an input that can't be read exits with 1. Each
    // case's error text must contain the given string: the rejected option, the expected output
    // name form, or an error code.
    const Bad cases[] = {
        {{"tempo", in, "-o", out, "--speed", "0.04"}, 2, "--speed"},
        {{"tempo", in, "-o", out}, 2, "--speed"},
        {{"voice", in, "-o", test::scratchDir() + "/snd.flac"}, 2, "OUT.wav"},
        {{"denoise", test::fixturePath(test::Fixture::TextAsMp4), "-o", out},
         1,
         "com.brindle 4373"},
        {{"voice", test::fixturePath(test::Fixture::TextAsMp4), "-o", out}, 1, "4113"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.says);
        const ProcessResult r = test::runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // After any failure, the output must not exist.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
    }
}

// The sound stages are fast, so Ctrl-C lands at varying points of the job:
// wherever it lands, the result is either stopped with nothing written or a
// complete file, never a part of one.
TEST(SoundCommands, InterruptLeavesNothingOrAWholeFile) {
    const std::string in = sine("long.wav", 440, 60);
    const std::string out = test::scratchDir() + "/snd-interrupted.wav";
    for (int delayMs : {0, 15, 40, 80, 150}) {
        SCOPED_TRACE(delayMs);
        QFile::remove(QString::fromStdString(out));
        test::Child process(test::cliProgram(), {"tempo", in, "-o", out, "--speed", "1.5", "-q"});
        ASSERT_TRUE(process.started()) << process.err();
        // If the process is still running after the delay, it gets SIGINT and then has up to 60 s
        // to end.
        if (!process.waitForExit(delayMs)) {
            process.signal(SIGINT);
            ASSERT_TRUE(process.waitForExit(60000));
        }
        // Killed before its handler was in place (still loading), or stopped.
        if (process.endingSignal() == SIGINT || process.exitCode() == 130) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
        } else {
            ASSERT_EQ(process.exitCode(), 0);
            // A 60 s tone at speed 1.5 gives 40 s, allowed to be off by 1%.
            EXPECT_NEAR(durationOf(out), 40.0, 0.4);
        }
    }
}

}  // namespace
}  // namespace brindle
