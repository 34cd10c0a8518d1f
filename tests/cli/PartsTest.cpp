// Several parts of one file in one Save, by brindle-cli as a user runs it:
// `trim --part ... [--split]` and `audio-trim --part ... [--split]`. Every
// output is judged by the ffmpeg tool against the source, picture by
// picture and sample by sample, and by GStreamer's own H.264 decoder.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Pictures.h"
#include "Probe.h"

namespace brindle {
namespace {

constexpr int kFps = 30;
constexpr int kWidth = 320, kHeight = 180;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3 / 2;
// A picture is the source's when it scores this much against it; the moving
// test pattern's neighbouring pictures score about 25 dB.
constexpr double kSameDb = 40;

// 60 s of moving test pattern with a tone: a keyframe every 2 s, B-frames.
std::string movie() {
    return test::makeFixture("parts-source.mp4", {"-f",
                                                  "lavfi",
                                                  "-i",
                                                  "testsrc2=size=320x180:rate=30:duration=60",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=frequency=440:duration=60",
                                                  "-c:v",
                                                  "libx264",
                                                  "-preset",
                                                  "veryfast",
                                                  "-g",
                                                  "60",
                                                  "-keyint_min",
                                                  "60",
                                                  "-sc_threshold",
                                                  "0",
                                                  "-bf",
                                                  "2",
                                                  "-pix_fmt",
                                                  "yuv420p",
                                                  "-c:a",
                                                  "aac",
                                                  "-shortest"});
}

struct Part {
    double from, to;
};

std::vector<std::string> partArgs(const std::vector<Part>& parts) {
    std::vector<std::string> args;
    for (const Part& p : parts) {
        char text[64];
        std::snprintf(text, sizeof text, "%g-%g", p.from, p.to);
        args.insert(args.end(), {"--part", text});
    }
    return args;
}

// Every picture as the ffmpeg tool decodes it, whole (8-bit 4:2:0), in the
// order shown.
std::vector<QByteArray> rawPictures(const std::string& path) {
    const std::string raw = path + ".yuv";
    test::runFfmpeg({"-i", path, "-map", "0:v:0", "-vsync", "passthrough", "-f", "rawvideo",
                     "-pix_fmt", "yuv420p", raw});
    const QByteArray bytes = test::bytesOf(raw);
    std::remove(raw.c_str());
    std::vector<QByteArray> pictures;
    for (qsizetype at = 0; at + qsizetype(kFrameBytes) <= bytes.size(); at += kFrameBytes)
        pictures.push_back(bytes.mid(at, kFrameBytes));
    return pictures;
}

// The times of the source's keyframes, as ffprobe lists its packets.
std::vector<double> keyframeTimes(const std::string& path) {
    const test::ProcessResult r =
        test::runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "packet=pts_time,flags", "-of", "json", path});
    std::vector<double> times;
    const QJsonArray packets = QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                                   .object()
                                   .value("packets")
                                   .toArray();
    for (const QJsonValue& p : packets)
        if (p.toObject().value("flags").toString().startsWith('K'))
            times.push_back(test::probeNumber(p.toObject().value("pts_time")));
    std::sort(times.begin(), times.end());
    return times;
}

bool readsWithoutComplaint(const std::string& path) {
    const test::ProcessResult check =
        test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(check.err, "") << path;
    return check.exitCode == 0 && check.err.empty();
}

// The output holds each part's pictures in turn and nothing else: each is the
// source's picture on screen at its part's start plus its time in the part
// (its neighbours score lower), the pictures of every group of the source
// wholly inside a part are the source's bit for bit (copied), its length is
// the parts' together, and GStreamer decodes as many pictures.
void expectParts(const std::string& out, const std::string& source,
                 const std::vector<Part>& parts) {
    EXPECT_TRUE(readsWithoutComplaint(out));
    double length = 0;
    for (const Part& p : parts) length += p.to - p.from;
    EXPECT_NEAR(test::probeDuration(test::ffprobe(out)), length, 1.0 / kFps);

    const test::TimedPictures src = test::timedPictures(source);
    const test::TimedPictures got = test::timedPictures(out);
    const std::vector<QByteArray> srcRaw = rawPictures(source), gotRaw = rawPictures(out);
    ASSERT_EQ(srcRaw.size(), src.luma.size());
    ASSERT_EQ(gotRaw.size(), got.luma.size());
    const std::vector<double> keys = keyframeTimes(source);
    ASSERT_GE(keys.size(), 2u);

    size_t expected = 0;
    for (const Part& p : parts) expected += size_t(std::lround((p.to - p.from) * kFps));
    EXPECT_EQ(got.luma.size(), expected) << "pictures in the output";

    double partStart = 0;  // where the part starts in the output
    size_t i = 0, copied = 0, mustCopy = 0;
    double worst = 100;
    for (const Part& p : parts) {
        SCOPED_TRACE("part " + std::to_string(p.from) + "-" + std::to_string(p.to));
        // The groups wholly inside the part: [first keyframe at or after its
        // start, last keyframe at or before its end).
        double copyFrom = -1, copyTo = -1;
        for (double k : keys) {
            if (copyFrom < 0 && k >= p.from - 1e-6) copyFrom = k;
            if (k <= p.to + 1e-6) copyTo = k;
        }
        const double partEnd = partStart + (p.to - p.from);
        for (; i < got.times.size() && got.times[i] < partEnd - 1e-6; ++i) {
            const double at = p.from + (got.times[i] - partStart);
            const int k = src.onScreenAt(at + 1e-4);
            const double score = test::lumaPsnr(got.luma[i], src.luma[size_t(k)]);
            worst = std::min(worst, score);
            EXPECT_GE(score, kSameDb) << "output picture " << i << " against source picture " << k;
            for (int n : {k - 1, k + 1})
                if (n >= 0 && size_t(n) < src.luma.size()) {
                    EXPECT_LT(test::lumaPsnr(got.luma[i], src.luma[size_t(n)]), kSameDb)
                        << "output picture " << i << " also matches source picture " << n;
                }
            if (copyFrom >= 0 && src.times[size_t(k)] >= copyFrom - 1e-6 &&
                src.times[size_t(k)] < copyTo - 1e-6) {
                ++mustCopy;
                if (gotRaw[i] == srcRaw[size_t(k)])
                    ++copied;
                else
                    ADD_FAILURE() << "source picture " << k << " was not copied bit for bit";
            }
        }
        partStart = partEnd;
    }
    EXPECT_EQ(i, got.times.size()) << "pictures past the parts";
    EXPECT_GT(mustCopy, 0u) << "the parts hold whole groups to copy";
    EXPECT_EQ(copied, mustCopy);
    ::testing::Test::RecordProperty("worst_psnr_db", std::to_string(worst));
    // A stricter decoder than the ffmpeg tool's plays every picture, across
    // every seam between parts and between copied and re-encoded pictures.
    EXPECT_EQ(test::secondDecoderPictures(out), int(got.luma.size()));
}

// Parts that start and end inside groups, on a keyframe, and end on one.
const std::vector<Part> kThreeParts{{2.5, 7.3}, {20, 25.5}, {41.1, 44}};

struct JoinCase {
    const char* name;
    std::vector<Part> parts;
    double length;  // seconds
};

class PartsJoined : public ::testing::TestWithParam<JoinCase> {};

// The parts joined in the order given, cut fast: each part's whole groups
// copied, its ends encoded again.
TEST_P(PartsJoined, JoinedIntoOneFileCutFast) {
    const JoinCase& c = GetParam();
    const std::string source = movie();
    const std::string dir = test::freshDir(std::string("parts-joined-") + c.name);
    const std::string out = dir + "/out.mp4";
    std::vector<std::string> args{"trim", source, "-o", out, "--verbose"};
    const auto parts = partArgs(c.parts);
    args.insert(args.end(), parts.begin(), parts.end());
    const test::ProcessResult run = test::runCli(args, 180000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("fast cut: copying"), std::string::npos) << run.err;
    expectParts(out, source, c.parts);
    // The sound lasts as long as the pictures.
    const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
    EXPECT_NEAR(test::probeNumber(audio.value("duration")), c.length, 0.05);
    EXPECT_EQ(test::entriesOf(dir), std::vector<std::string>{"out.mp4"}) << "work files left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartsJoined,
    ::testing::Values(JoinCase{"three_in_order", kThreeParts, 13.2},
                      // Later first, and one part inside another, with no whole group.
                      JoinCase{"reversed_and_overlapping", {{40.5, 44.2}, {3, 9}, {5, 6.5}}, 11.2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parts, ThreePartsSplitEachTheSameAsOnePartTrimmedAlone) {
    const std::string source = movie();
    const std::string dir = test::freshDir("parts-split");
    std::vector<std::string> args{"trim", source, "-o", dir + "/cut.mp4", "-q", "--split"};
    const auto parts = partArgs(kThreeParts);
    args.insert(args.end(), parts.begin(), parts.end());
    const test::ProcessResult run = test::runCli(args, 180000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(test::entriesOf(dir),
              (std::vector<std::string>{"cut-1.mp4", "cut-2.mp4", "cut-3.mp4"}));
    const std::string alone = test::freshDir("parts-split-alone");
    for (size_t n = 0; n < kThreeParts.size(); ++n) {
        SCOPED_TRACE("part " + std::to_string(n + 1));
        const std::string one = alone + "/one-" + std::to_string(n + 1) + ".mp4";
        const test::ProcessResult single = test::runCli(
            {"trim", source, "-o", one, "-q", "--from", std::to_string(kThreeParts[n].from), "--to",
             std::to_string(kThreeParts[n].to)},
            180000);
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const std::string part = dir + "/cut-" + std::to_string(n + 1) + ".mp4";
        EXPECT_EQ(test::bytesOf(part), test::bytesOf(one));
        expectParts(part, source, {kThreeParts[n]});
    }
}

// One part is the Save of the selection, byte for byte.
TEST(Parts, OnePartIsTheSelectionsSave) {
    const std::string source = movie();
    const std::string dir = test::freshDir("parts-one");
    ASSERT_EQ(
        test::runCli({"trim", source, "-o", dir + "/p.mp4", "-q", "--part", "2.5-7.3"}).exitCode,
        0);
    ASSERT_EQ(
        test::runCli({"trim", source, "-o", dir + "/s.mp4", "-q", "--from", "2.5", "--to", "7.3"})
            .exitCode,
        0);
    EXPECT_FALSE(test::bytesOf(dir + "/p.mp4").isEmpty());
    EXPECT_EQ(test::bytesOf(dir + "/p.mp4"), test::bytesOf(dir + "/s.mp4"));
}

// Command lines that cannot mean a Save of parts are refused before anything runs.
TEST(Parts, BadPartsAreRefusedAndNothingIsWritten) {
    const std::string source = movie();
    const std::string dir = test::freshDir("parts-usage");
    const std::string out = dir + "/o.mp4";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--part", "2-"}, "--part takes FROM-TO"},
        {{"--part", "abc"}, "--part takes FROM-TO"},
        {{"--part", "5-2"}, "holds nothing of the input"},
        {{"--part", "70-80"}, "holds nothing of the input"},
        {{"--part", "1-2", "--from", "1"}, "--part goes without --from and --to"},
        {{"--split"}, "--split needs one --part or more"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"trim", source, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.message);
        const test::ProcessResult r = test::runCli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(test::entriesOf(dir).empty());
}

// A part's name that is the source itself is refused before anything is written.
TEST(Parts, SplitNameThatIsTheSourceIsRefused) {
    const std::string dir = test::freshDir("parts-own-name");
    const std::string source = dir + "/clip-2.mp4";
    test::runFfmpeg({"-i", movie(), "-t", "6", "-c", "copy", source});
    const test::ProcessResult r = test::runCli({"trim", source, "-o", dir + "/clip.mp4", "-q",
                                                "--split", "--part", "1-2", "--part", "3-4"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("4101"), std::string::npos) << r.err;
    EXPECT_EQ(test::entriesOf(dir), std::vector<std::string>{"clip-2.mp4"});
}

// The sound of two parts of a WAV joined: the source's samples over each
// part, one after the other with nothing between, in the source's format.
TEST(Parts, TwoPartsOfAWavJoinedAreTheSourcesSamplesGapless) {
    struct Format {
        const char* codec;  // the WAV's sample format
        const char* raw;    // the same samples as raw bytes
        int bytes;          // per sample
        int rate, channels;
    };
    const std::vector<Format> formats{
        {"pcm_s16le", "s16le", 2, 44100, 2},
        {"pcm_s24le", "s24le", 3, 48000, 1},
        {"pcm_f32le", "f32le", 4, 32000, 2},
    };
    // On whole samples at every rate.
    const std::vector<Part> parts{{1.0, 2.5}, {4.25, 5.0}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.codec);
        const std::string dir = test::freshDir(std::string("parts-wav-") + f.codec);
        const std::string source = dir + "/in.wav";
        test::runFfmpeg({"-f", "lavfi", "-i",
                         "sine=frequency=300:duration=8:sample_rate=" + std::to_string(f.rate),
                         "-ac", std::to_string(f.channels), "-c:a", f.codec, source});
        const std::string out = dir + "/out.wav";
        std::vector<std::string> args{"audio-trim", source, "-o", out, "-q"};
        const auto p = partArgs(parts);
        args.insert(args.end(), p.begin(), p.end());
        const test::ProcessResult run = test::runCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const QJsonObject stream = test::probeStream(test::ffprobe(out), "audio");
        EXPECT_EQ(stream.value("codec_name").toString().toStdString(), f.codec);
        EXPECT_EQ(stream.value("sample_rate").toString().toInt(), f.rate);
        EXPECT_EQ(stream.value("channels").toInt(), f.channels);

        auto samples = [&](const std::string& path) {
            const std::string raw = path + ".raw";
            test::runFfmpeg({"-i", path, "-f", f.raw, "-c:a", f.codec, raw});
            QByteArray bytes = test::bytesOf(raw);
            std::remove(raw.c_str());
            return bytes;
        };
        const QByteArray in = samples(source), got = samples(out);
        const qsizetype frame = qsizetype(f.bytes) * f.channels;
        QByteArray expected;
        for (const Part& part : parts) {
            const qsizetype from = qsizetype(std::llround(part.from * f.rate));
            const qsizetype to = qsizetype(std::llround(part.to * f.rate));
            expected += in.mid(from * frame, (to - from) * frame);
        }
        ASSERT_EQ(got.size(), expected.size()) << "samples in the output";
        EXPECT_TRUE(got == expected) << "the samples are not the source's over the parts";

        // No near-silent run over 1 ms anywhere (the seam included): the
        // first channel, as numbers.
        auto valueAt = [&](qsizetype n) -> double {
            const char* s = got.constData() + n * frame;
            if (f.bytes == 2) {
                int16_t v;
                std::memcpy(&v, s, 2);
                return v / 32768.0;
            }
            if (f.bytes == 3) {
                const int32_t v =
                    int32_t(uint32_t(uint8_t(s[0])) << 8 | uint32_t(uint8_t(s[1])) << 16 |
                            uint32_t(uint8_t(s[2])) << 24) >>
                    8;
                return v / 8388608.0;
            }
            float v;
            std::memcpy(&v, s, 4);
            return v;
        };
        const qsizetype count = got.size() / frame, longest = f.rate / 1000;
        qsizetype quiet = 0, worstRun = 0;
        for (qsizetype n = 0; n < count; ++n) {
            quiet = std::abs(valueAt(n)) < 1e-3 ? quiet + 1 : 0;
            worstRun = std::max(worstRun, quiet);
        }
        EXPECT_LE(worstRun, longest) << "a near-silent run of " << worstRun << " samples";
    }
}

// Split, each part of the sound is the one-part Save of its range.
TEST(Parts, WavSplitEachTheSameAsOnePartTrimmedAlone) {
    const std::string dir = test::freshDir("parts-wav-split");
    const std::string source = dir + "/in.wav";
    test::runFfmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=300:duration=6", "-c:a", "pcm_s16le", source});
    const test::ProcessResult run =
        test::runCli({"audio-trim", source, "-o", dir + "/s.wav", "-q", "--split", "--part",
                      "0.5-1.5", "--part", "3-5.25"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Part> parts{{0.5, 1.5}, {3, 5.25}};
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string one = dir + "/one-" + std::to_string(n + 1) + ".wav";
        ASSERT_EQ(test::runCli({"audio-trim", source, "-o", one, "-q", "--from",
                                std::to_string(parts[n].from), "--to", std::to_string(parts[n].to)})
                      .exitCode,
                  0);
        const QByteArray part = test::bytesOf(dir + "/s-" + std::to_string(n + 1) + ".wav");
        EXPECT_FALSE(part.isEmpty());
        EXPECT_EQ(part, test::bytesOf(one)) << "part " << n + 1;
    }
}

}  // namespace
}  // namespace brindle
