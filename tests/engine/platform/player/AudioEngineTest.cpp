#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine.h"
#include "Fixtures.h"
#include "NullSoundOutput.h"

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A 440 Hz tone, stereo, 44.1 kHz.
std::string tone(const std::string& ext, int seconds) {
    std::vector<std::string> args = {
        "-f",  "lavfi",
        "-i",  "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
        "-ac", "2"};
    if (ext == "m4a") args.insert(args.end(), {"-c:a", "aac"});
    return makeFixture("ae-tone" + std::to_string(seconds) + "." + ext, args);
}

// The first channel of `path` as the ffmpeg tool decodes it (as stereo at
// 44.1 kHz, so that no downmix changes the samples).
std::vector<float> ffmpegLeft(const std::string& path) {
    const ProcessResult r =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "2",
                              "-ar", "44100", "-f", "f32le", "-c:a", "pcm_f32le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<float> left(r.out.size() / sizeof(float) / 2);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], r.out.data() + i * 2 * sizeof(float), sizeof(float));
    return left;
}

// A constant level: every played frame is non-zero, so the tap counts them.
std::string level() {
    return makeFixture("ae-level.wav",
                       {"-f", "lavfi", "-i", "aevalsrc=0.5|0.5:s=44100:d=2", "-c:a", "pcm_f32le"});
}

// Everything the listener was handed, first channel only.
struct Heard {
    std::mutex mutex;
    std::vector<float> left;
    SoundOutput::Tap tap() {
        return [this](const float* data, int frames) {
            std::lock_guard lock(mutex);
            for (int i = 0; i < frames; ++i) left.push_back(data[2 * i]);
        };
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return left.size();
    }
    std::vector<float> copy() {
        std::lock_guard lock(mutex);
        return left;
    }
};

// Frequency from the upward zero crossings over samples [from, to), placed
// between samples, averaged over the periods of a plausible length (a stretch
// of silence is not a period).
double frequency(const std::vector<float>& s, size_t from, size_t to, int rate) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        if (s[i - 1] <= 0 && s[i] > 0)
            crossings.push_back(double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]));
    if (crossings.size() < 3) return 0;
    std::vector<double> periods;
    for (size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int n = 0;
    for (double p : periods)
        if (p > 0.5 * median && p < 1.5 * median) {
            sum += p;
            ++n;
        }
    return n > 0 ? rate * n / sum : 0;
}

// The first stretch of sound (after `from`) that is not silence.
size_t soundStart(const std::vector<float>& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (std::abs(s[i]) > 1e-4f) return i;
    return s.size();
}

// One block of the stepped output at the engine's 44.1 kHz.
constexpr int kBlock = 441;

// An engine on a stepped null output: time moves only when the test steps it.
// Fixtures are made before one exists, so the ffmpeg tool is never started
// from a process whose engine threads run.
struct SteppedEngine {
    Heard heard;  // outlives the engine, whose output taps into it
    NullSoundOutput* output = nullptr;
    std::unique_ptr<AudioEngine> engine;

    SteppedEngine() {
        auto out = std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped);
        out->setTap(heard.tap());
        output = out.get();
        engine = std::make_unique<AudioEngine>(std::move(out));
    }
    AudioPlayerNode& node() { return engine->playerNode(); }
    int64_t nodeTime() {
        const auto t = node().playerTime();
        return t ? t->sampleTime : -1;
    }
    void step(int blocks) { ASSERT_EQ(output->advance(blocks), blocks); }
};

// Completions arrive on the node's thread: waits for one without timing it.
bool waitFor(const std::function<bool()>& done) {
    const auto giveUp = Clock::now() + 20s;
    while (!done()) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(AudioEngine, SegmentPlaysExactlyItsFramesThenCompletes) {
    const std::string file = level();
    SteppedEngine e;
    AudioPlayerNode& node = e.node();
    EXPECT_FALSE(node.lastRenderTime());
    constexpr int64_t kFrames = 12345;
    std::atomic<int> completions{0};
    std::atomic<int64_t> timeAtCompletion{-1}, playedAtCompletion{-1};
    ASSERT_TRUE(node.scheduleSegment(file, 1000, kFrames, [&] {
        timeAtCompletion = e.nodeTime();
        playedAtCompletion = e.output->framesPlayed();
        ++completions;
    }));
    std::string error;
    ASSERT_TRUE(e.engine->start(&error)) << error;
    EXPECT_EQ(e.engine->format().sampleRate, 44100);
    node.play();
    EXPECT_TRUE(node.isPlaying());
    // The segment fills 28 blocks, the last one in part; it has been heard
    // to its end one block after that one was pulled.
    const int soundBlocks = (kFrames + kBlock - 1) / kBlock;
    e.step(soundBlocks);
    EXPECT_EQ(e.nodeTime(), (soundBlocks - 1) * kBlock);
    EXPECT_EQ(completions.load(), 0);
    e.step(1);
    EXPECT_EQ(e.nodeTime(), kFrames);
    ASSERT_TRUE(waitFor([&] { return completions > 0; }));
    EXPECT_EQ(timeAtCompletion.load(), kFrames);
    EXPECT_EQ(playedAtCompletion.load(), kFrames);
    // Time after the end hears nothing more and completes nothing more.
    e.step(20);
    EXPECT_EQ(completions.load(), 1);
    ASSERT_TRUE(node.lastRenderTime());
    EXPECT_EQ(node.lastRenderTime()->sampleTime, kFrames);
    EXPECT_EQ(e.nodeTime(), kFrames);
    // The listener heard the level for exactly those frames, then silence.
    const auto s = e.heard.copy();
    ASSERT_EQ(s.size(), size_t(soundBlocks + 21) * kBlock);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_NEAR(s[i], i < kFrames ? 0.5f : 0.0f, 1e-6) << "frame " << i;
    e.engine->stop();
}

// Stopping the engine and starting it again keeps the node's place: what it
// had decoded ahead is played, nothing twice, and its time and completion
// carry on from where the engine stopped.
TEST(AudioEngine, RestartingTheEngineCarriesOnWhereItStopped) {
    const std::string file = tone("wav", 3);
    const std::vector<float> decoded = ffmpegLeft(file);
    constexpr int64_t kStart = 1000, kFrames = 12345;
    SteppedEngine e;
    AudioPlayerNode& node = e.node();
    std::atomic<int> completions{0};
    ASSERT_TRUE(node.scheduleSegment(file, kStart, kFrames, [&] { ++completions; }));
    ASSERT_TRUE(e.engine->start());
    node.play();
    e.step(10);
    e.engine->stop();
    EXPECT_FALSE(node.playerTime());  // no engine, no time
    ASSERT_TRUE(e.engine->start());
    e.step(1);
    // The block that was in the device went with it, and counts as heard.
    EXPECT_EQ(e.nodeTime(), 10 * kBlock);
    const int rest = int((kFrames - 10 * kBlock + kBlock - 1) / kBlock);
    e.step(rest - 1);
    EXPECT_EQ(e.nodeTime(), kFrames - (kFrames - 10 * kBlock) % kBlock);
    EXPECT_EQ(completions.load(), 0);
    e.step(1);
    EXPECT_EQ(e.nodeTime(), kFrames);
    ASSERT_TRUE(waitFor([&] { return completions > 0; }));
    // The listener heard the segment's frames once each, in order.
    const auto s = e.heard.copy();
    ASSERT_EQ(s.size(), size_t(10 + rest + 1) * kBlock);
    ASSERT_GE(decoded.size(), size_t(kStart + kFrames));
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_NEAR(s[i], i < size_t(kFrames) ? decoded[kStart + i] : 0.0f, 1e-4) << "frame " << i;
    e.engine->stop();
}

TEST(AudioEngine, NodeTimeCountsTheFramesHeard) {
    const std::string file = tone("wav", 3);
    const std::vector<float> decoded = ffmpegLeft(file);
    SteppedEngine e;
    AudioPlayerNode& node = e.node();
    ASSERT_TRUE(node.scheduleFile(file));
    ASSERT_TRUE(e.engine->start());
    // No time before the engine has rendered.
    EXPECT_FALSE(node.playerTime());
    node.play();
    e.step(40);
    // The node's time is what left the device: all but the block in it.
    EXPECT_EQ(e.nodeTime(), 39 * kBlock);
    EXPECT_EQ(node.lastRenderTime()->sampleTime, 39 * kBlock);
    EXPECT_EQ(node.lastRenderTime()->sampleRate, 44100);

    node.pause();
    e.step(10);
    // The block in the device is heard; nothing more is taken from the file.
    EXPECT_EQ(e.nodeTime(), 40 * kBlock);
    e.step(5);
    EXPECT_EQ(e.nodeTime(), 40 * kBlock);

    node.play();
    e.step(20);
    EXPECT_EQ(e.nodeTime(), 59 * kBlock);
    EXPECT_DOUBLE_EQ(node.playerTime()->seconds(), 59.0 * kBlock / 44100);

    // What was heard is the file as the ffmpeg tool decodes it: 40 blocks,
    // the pause's silence, then on from where it paused.
    const auto s = e.heard.copy();
    ASSERT_EQ(s.size(), size_t(75) * kBlock);
    ASSERT_GE(decoded.size(), size_t(60) * kBlock);
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t block = i / kBlock;
        const float expected = block < 40   ? decoded[i]
                               : block < 55 ? 0.0f
                                            : decoded[i - 15 * kBlock];
        ASSERT_NEAR(s[i], expected, 1e-4) << "frame " << i;
    }

    node.stop();
    EXPECT_FALSE(node.isPlaying());
    EXPECT_EQ(e.nodeTime(), 0);
    e.step(5);
    EXPECT_EQ(e.nodeTime(), 0);
}

// Pitch up an octave keeps the speed; varispeed 1.5 plays faster and higher.
// The node's time, over stepped output time, is the speed.
TEST(AudioEngine, UnitsChangePitchAndSpeed) {
    struct Case {
        float cents;
        float rate;
        double hz;
        double speed;
    };
    for (const Case& c : {Case{1200, 1.0f, 880, 1.0}, Case{0, 1.5f, 660, 1.5},
                          Case{-1200, 1.0f, 220, 1.0}, Case{0, 0.5f, 220, 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.cents << " cents, rate " << c.rate);
        const std::string file = tone("m4a", 3);
        SteppedEngine e;
        AudioPlayerNode& node = e.node();
        e.engine->timePitch().setPitch(c.cents);
        e.engine->varispeed().setRate(c.rate);
        ASSERT_TRUE(node.scheduleFile(file));
        ASSERT_TRUE(e.engine->start());
        node.play();
        e.step(30);
        const int64_t n0 = e.nodeTime();
        e.step(60);
        const int64_t n1 = e.nodeTime();
        const auto s = e.heard.copy();
        e.engine->stop();
        const size_t from = soundStart(s) + 4410;
        const double hz = frequency(s, from, from + 22050, 44100);
        const double speed = double(n1 - n0) / (60 * kBlock);
        std::printf("%+.0f cents, rate %.2f: %.1f Hz, %.4fx speed\n", c.cents, c.rate, hz, speed);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.02);
        EXPECT_NEAR(speed, c.speed, c.speed * 0.03);
    }
}

TEST(AudioEngine, ChangesWhilePlayingAreHeardWithinTenBlocks) {
    const std::string file = tone("wav", 3);
    SteppedEngine e;
    AudioPlayerNode& node = e.node();
    ASSERT_TRUE(node.scheduleFile(file));
    ASSERT_TRUE(e.engine->start());
    node.play();
    e.step(50);
    // Frames the listener had been handed when the change was made; the
    // device holds a further block that is heard before anything new.
    const size_t changedAt = e.heard.size();
    e.engine->timePitch().setPitch(1200);
    e.step(40);
    e.engine->varispeed().setRate(0.5f);
    e.engine->timePitch().setPitch(0);
    const size_t changedAgain = e.heard.size();
    e.step(40);
    const auto s = e.heard.copy();
    e.engine->stop();
    // The first block from which on the new pitch is heard steadily.
    auto firstAt = [&](size_t from, double hz) {
        const size_t window = kBlock * 2;
        for (size_t at = from; at + window * 3 < s.size(); at += kBlock) {
            bool steady = true;
            for (int k = 0; k < 3 && steady; ++k)
                steady = std::abs(frequency(s, at + k * window, at + (k + 1) * window, 44100) -
                                  hz) < hz * 0.05;
            if (steady) return at;
        }
        return s.size();
    };
    const int latency = e.output->latencyFrames();
    EXPECT_EQ(latency, kBlock);
    const size_t up = firstAt(changedAt, 880);
    ASSERT_LT(up, s.size()) << "never heard 880 Hz";
    const size_t down = firstAt(changedAgain, 220);
    ASSERT_LT(down, s.size()) << "never heard 220 Hz";
    std::printf("heard after %zu blocks (pitch up), %zu blocks (rate down)\n",
                (up - changedAt + latency) / kBlock, (down - changedAgain + latency) / kBlock);
    // 100 ms of stepped time at most.
    EXPECT_LT(up - changedAt + latency, size_t(10) * kBlock);
    EXPECT_LT(down - changedAgain + latency, size_t(10) * kBlock);
}

// A file the caller opened already is scheduled without being read (a window
// schedules on its own thread): one removed since then is passed over when its
// turn comes, and what follows plays from its first frame.
TEST(AudioEngine, OpenedFilesAreScheduledWithoutBeingRead) {
    const std::string file = tone("wav", 3);
    const std::vector<float> decoded = ffmpegLeft(file);
    const std::string gone = file + ".gone.wav";  // never made
    constexpr int64_t kFrames = 3000;
    SteppedEngine e;
    AudioPlayerNode& node = e.node();
    EXPECT_FALSE(node.scheduleFile(OpenedSoundFile{file, 0}));
    EXPECT_FALSE(node.scheduleSegment(OpenedSoundFile{file, 44100}, -1, 10));
    ASSERT_TRUE(node.scheduleFile(OpenedSoundFile{gone, 44100}));
    EXPECT_EQ(node.scheduledSampleRate(), 44100);
    std::atomic<int> completions{0};
    ASSERT_TRUE(
        node.scheduleSegment(OpenedSoundFile{file, 44100}, 0, kFrames, [&] { ++completions; }));
    ASSERT_TRUE(e.engine->start());
    node.play();
    e.step(int(kFrames / kBlock) + 3);
    ASSERT_TRUE(waitFor([&] { return completions > 0; }));
    const auto s = e.heard.copy();
    ASSERT_GE(s.size(), size_t(kFrames));
    for (size_t i = 0; i < size_t(kFrames); ++i)
        ASSERT_NEAR(s[i], decoded[i], 1e-4) << "frame " << i;
    e.engine->stop();
}

TEST(AudioEngine, RefusesFilesWithoutSound) {
    const std::string notSound = fixturePath(Fixture::TextAsMp4), file = tone("wav", 3);
    SteppedEngine e;
    std::string error;
    EXPECT_FALSE(e.node().scheduleFile(notSound, {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(e.node().scheduleSegment(file, -5, 10));
}
