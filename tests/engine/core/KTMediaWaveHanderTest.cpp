#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "KTMediaWaveHander.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// A sine of `seconds` at `rate` Hz, stereo, in the codec the extension implies.
std::string sine(double seconds, int rate, const std::string& ext) {
    const std::string name =
        "wave-" + std::to_string(int(seconds * 10)) + "-" + std::to_string(rate) + "." + ext;
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "aevalsrc=0.5*sin(2*PI*220*t)|0.25*sin(2*PI*330*t):s=" +
                                         std::to_string(rate) + ":d=" + std::to_string(seconds)};
    if (ext == "wav") args.insert(args.end(), {"-c:a", "pcm_s16le"});
    if (ext == "m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    if (ext == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "64k"});
    return makeFixture(name, args);
}

using brindle::test::urlOf;

int columns(const QList<QPointF>& points) {
    return points.isEmpty() ? 0 : static_cast<int>(points.size() - 2) / 2;
}

}  // namespace

TEST(KTMediaWaveHander, LoadsEveryChannelOfAFile) {
    const KTWaveChannels wave = KTMediaWaveHander::loadChannels(urlOf(sine(2, 22050, "wav")));
    ASSERT_EQ(wave.channels.size(), 2u);
    EXPECT_EQ(wave.sampleRate, 22050);
    EXPECT_EQ(wave.channels[0].size(), 44100u);
    EXPECT_EQ(wave.channels[1].size(), 44100u);
    // Left at half scale, right at a quarter, as made.
    float peak0 = 0, peak1 = 0;
    for (size_t i = 0; i < wave.channels[0].size(); ++i) {
        peak0 = std::max(peak0, std::abs(wave.channels[0][i]));
        peak1 = std::max(peak1, std::abs(wave.channels[1][i]));
    }
    EXPECT_NEAR(peak0, 0.5, 0.01);
    EXPECT_NEAR(peak1, 0.25, 0.01);
}

TEST(KTMediaWaveHander, UnreadableFilesGiveNoChannels) {
    for (const std::string& path :
         {fixturePath(Fixture::TextAsMp4), fixturePath(Fixture::ZeroByte),
          fixturePath(Fixture::SilentMovie), scratchDir() + "/missing.wav"}) {
        const KTWaveChannels wave = KTMediaWaveHander::loadChannels(urlOf(path));
        EXPECT_TRUE(wave.channels.empty()) << path;
        EXPECT_TRUE(
            KTMediaWaveHander::wavePoints(wave.channels, wave.sampleRate, 300, 100).isEmpty());
        EXPECT_TRUE(KTMediaWaveHander::streamWavePoints(urlOf(path), 300, 100).isEmpty()) << path;
    }
}

// About 30 columns a second below a minute, about 600 in all from a minute
// on. The step between columns is truncated to whole frames, so a rate that
// does not divide evenly gives a few more.
TEST(KTMediaWaveHander, ColumnCountFollowsTheLength) {
    struct Case {
        double seconds;
        int rate;
        int columns;            // frames / whole-frame step, rounded up
        double nominalColumns;  // seconds x columns per second: spans the width
    };
    for (const Case& c : {Case{10, 44100, 300, 300}, Case{120, 8000, 600, 600},
                          Case{59, 8000, 1775, 1770}, Case{61, 8000, 601, 600}}) {
        const KTWaveChannels wave =
            KTMediaWaveHander::loadChannels(urlOf(sine(c.seconds, c.rate, "wav")));
        ASSERT_FALSE(wave.channels.empty());
        const auto points = KTMediaWaveHander::wavePoints(wave.channels, wave.sampleRate, 500, 80);
        EXPECT_EQ(columns(points), c.columns) << c.seconds << " s";
        EXPECT_NEAR(points.back().x(), 500.0 * (c.columns - 1) / c.nominalColumns, 1e-6);
    }
}

// The outline on samples made by hand: one stroke per column, from the
// channel of larger magnitude, sign kept; beyond full scale is the full
// height.
TEST(KTMediaWaveHander, StrokesFollowTheLoudestChannel) {
    // 2 s at 15 frames a second: 30 columns a second means a step of 0 frames,
    // raised to 1, so every frame is a column.
    std::vector<std::vector<float>> channels(2, std::vector<float>(30, 0.0f));
    channels[0][0] = 0.5f;
    channels[1][0] = -0.25f;
    channels[0][1] = 0.2f;
    channels[1][1] = -0.625f;
    channels[0][2] = 1.5f;   // over full scale
    channels[1][3] = -7.0f;  // over full scale, negative
    const auto points = KTMediaWaveHander::wavePoints(channels, 15, 300, 100);
    ASSERT_EQ(points.size(), 2 + 2 * 30);
    EXPECT_EQ(points.front(), QPointF(0, 50));
    EXPECT_EQ(points[1], QPointF(0, 75));
    EXPECT_EQ(points[2], QPointF(0, 25));
    EXPECT_EQ(points[3], QPointF(5, 18.75));  // negative: the stroke starts below
    EXPECT_EQ(points[4], QPointF(5, 81.25));
    EXPECT_EQ(points[5], QPointF(10, 100));  // full height
    EXPECT_EQ(points[6], QPointF(10, 0));
    EXPECT_EQ(points[7], QPointF(15, 0));
    EXPECT_EQ(points[8], QPointF(15, 100));
    EXPECT_EQ(points[9], QPointF(20, 50));  // silence: a stroke of no height
    EXPECT_EQ(points.back(), QPointF(points[points.size() - 2].x(), 50));
    EXPECT_TRUE(KTMediaWaveHander::wavePoints({}, 44100, 300, 100).isEmpty());
}

// A column's stroke is its largest magnitude over all its frames and
// channels, wherever in the column it falls; the earliest gives the sign on a
// tie.
TEST(KTMediaWaveHander, EachStrokeIsItsColumnsLargestMagnitude) {
    // 90 frames a second: a step of 3 frames; 10 frames give 4 columns.
    std::vector<std::vector<float>> channels(2, std::vector<float>(10, 0.0f));
    channels[0] = {0.1f, -0.6f, 0.3f, 0.2f, 0.2f, -0.2f, 0.0f, 0.0f, 0.4f, 0.05f};
    channels[1] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, -0.1f};
    const auto points = KTMediaWaveHander::wavePoints(channels, 90, 300, 100);
    ASSERT_EQ(columns(points), 4);
    const double expected[] = {-0.6, 0.2, -0.5, -0.1};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(points[1 + 2 * k].y(), 50 + 50 * expected[k], 1e-4);
        EXPECT_NEAR(points[2 + 2 * k].y(), 50 - 50 * expected[k], 1e-4);
    }
}

// A steady tone fills the view to its level in every column, short and long
// sounds alike, read whole or streamed (one step or a range of them).
TEST(KTMediaWaveHander, ALoudToneFillsTheView) {
    struct Case {
        double seconds;
        int rate;
        const char* ext;
    };
    for (const Case& c : {Case{10, 44100, "wav"}, Case{70, 22050, "mp3"}}) {
        SCOPED_TRACE(c.ext);
        const std::string path =
            makeFixture("wave-loud-" + std::to_string(int(c.seconds)) + "." + c.ext,
                        {"-f", "lavfi", "-i",
                         "aevalsrc=0.8*sin(2*PI*300*t):s=" + std::to_string(c.rate) +
                             ":d=" + std::to_string(c.seconds),
                         "-c:a", std::string(c.ext) == "wav" ? "pcm_s16le" : "libmp3lame"});
        const KTWaveChannels wave = KTMediaWaveHander::loadChannels(urlOf(path));
        ASSERT_FALSE(wave.channels.empty());
        const auto whole = KTMediaWaveHander::wavePoints(wave.channels, wave.sampleRate, 1000, 100);
        const auto streamed = KTMediaWaveHander::streamWavePoints(urlOf(path), 1000, 100);
        EXPECT_EQ(streamed, whole);
        const int n = columns(whole);
        ASSERT_GT(n, 250);
        // Every column but the edges (an encoder's fade in and out) reaches
        // the tone's level (the MP3 coding moves its peaks a little). One
        // sample a column would fall short in most of them.
        int full = 0;
        for (int k = 2; k < n - 2; ++k) {
            const double half = std::abs(whole[1 + 2 * k].y() - 50);
            if (half > 50 * 0.72 && half < 50 * 0.85) ++full;
        }
        EXPECT_EQ(full, n - 4);
    }
}

TEST(KTMediaWaveHander, AnOverFullFileDrawsFullHeight) {
    const std::string path = makeFixture(
        "wave-overfull.wav", {"-f", "lavfi", "-i", "aevalsrc=1.5:s=8000:d=1", "-c:a", "pcm_f32le"});
    const KTWaveChannels wave = KTMediaWaveHander::loadChannels(urlOf(path));
    ASSERT_EQ(wave.channels.size(), 1u);
    const auto points = KTMediaWaveHander::wavePoints(wave.channels, wave.sampleRate, 200, 60);
    // 8000 frames at a step of 266: 31 columns.
    ASSERT_EQ(columns(points), 31);
    for (int k = 0; k < 31; ++k) {
        EXPECT_EQ(points[1 + 2 * k].y(), 60);
        EXPECT_EQ(points[2 + 2 * k].y(), 0);
    }
}

// The streaming path gives exactly the points of the whole-file path, for
// short and long sounds, and for containers that state their length exactly
// and ones that only estimate it.
TEST(KTMediaWaveHander, StreamingGivesTheSamePoints) {
    for (const std::string& path : {sine(10, 44100, "m4a"), sine(70, 22050, "mp3"),
                                    sine(120, 8000, "wav"), sine(59.99, 8000, "wav")}) {
        const KTWaveChannels wave = KTMediaWaveHander::loadChannels(urlOf(path));
        ASSERT_FALSE(wave.channels.empty()) << path;
        const auto whole = KTMediaWaveHander::wavePoints(wave.channels, wave.sampleRate, 640, 90);
        const auto streamed = KTMediaWaveHander::streamWavePoints(urlOf(path), 640, 90);
        ASSERT_EQ(streamed.size(), whole.size()) << path;
        EXPECT_TRUE(streamed == whole) << path;
    }
}

TEST(KTMediaWaveHander, StreamingFollowsTheRealLengthWhenTheStatedOneIsWrong) {
    // Two headerless constant-bit-rate MP3s back to back: the length is
    // estimated from the first one's bit rate (about 110 s) while 20 s play,
    // so the columns the stated length suggests are the wrong ones.
    const std::vector<std::string> common = {"-c:a", "libmp3lame",     "-write_xing",
                                             "0",    "-id3v2_version", "0"};
    auto part = [&](const std::string& name, const std::string& tone, const std::string& rate) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", tone + ":d=10:r=44100", "-b:a", rate};
        args.insert(args.end(), common.begin(), common.end());
        return makeFixture(name, args);
    };
    const std::string path = scratchDir() + "/wave-misstated.mp3";
    {
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (const std::string& p : {part("wave-32k.mp3", "sine=f=220", "32k"),
                                     part("wave-320k.mp3", "sine=f=330", "320k")}) {
            QFile in(QString::fromStdString(p));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
    }
    const KTWaveChannels wave = KTMediaWaveHander::loadChannels(urlOf(path));
    ASSERT_FALSE(wave.channels.empty());
    const double seconds = double(wave.channels[0].size()) / wave.sampleRate;
    ASSERT_NEAR(seconds, 20, 0.2);
    const auto whole = KTMediaWaveHander::wavePoints(wave.channels, wave.sampleRate, 640, 90);
    const auto streamed = KTMediaWaveHander::streamWavePoints(urlOf(path), 640, 90);
    EXPECT_EQ(columns(whole), columns(streamed));
    EXPECT_TRUE(streamed == whole);
}

TEST(KTMediaWaveHander, StreamingStopsWhenCancelled) {
    const StopToken stop = StopToken::create();
    stop.requestStop();
    EXPECT_TRUE(
        KTMediaWaveHander::streamWavePoints(urlOf(sine(10, 44100, "m4a")), 640, 90, stop).isEmpty());
}
