/*
 * Tests drive an AudioEngine over the null sound output, whose tap records the first channel of
 * every block handed to the listener. Generated lavfi fixtures (a 440 Hz tone, a constant level)
 * supply signals with known content. Each test schedules a file or segment on the player node
 * before starting the engine and calling play. It then checks the node's sample time and the
 * tapped samples against expectations: exact frame counts, the real-time pace, pitch measured from
 * zero crossings, and how soon a change is heard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioEngine.h"
#include "Fixtures.h"

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A 440 Hz tone, stereo, 44.1 kHz.
std::string tone(const std::string& ext, int seconds) {
    // The fixture name carries the duration and extension, so each length and format gets its own
    // file; only m4a selects the aac codec.
    std::vector<std::string> args = {
        "-f",  "lavfi",
        "-i",  "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
        "-ac", "2"};
    if (ext == "m4a") args.insert(args.end(), {"-c:a", "aac"});
    return makeFixture("ae-tone" + std::to_string(seconds) + "." + ext, args);
}

// A constant level: every played frame is non-zero, so the tap counts them.
std::string level() {
    // Float PCM holds 0.5 in both channels for two seconds, so any frame taken from this file taps
    // as non-zero, while padding taps as zero.
    return makeFixture("ae-level.wav",
                       {"-f", "lavfi", "-i", "aevalsrc=0.5|0.5:s=44100:d=2", "-c:a", "pcm_f32le"});
}

// Everything the listener heard, with the output frame where each block began.
struct Heard {
    std::mutex mutex;
    std::vector<float> left;  // first channel only
    SoundOutput::Tap tap() {
        return [this](const float* data, int frames) {
            std::lock_guard lock(mutex);
            // Blocks are interleaved stereo, so index 2*i is the first channel of frame i.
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
// between samples, averaged over the periods of a plausible length: a stretch
// of silence the output padded in while the machine was busy is not a period.
double frequency(const std::vector<float>& s, size_t from, size_t to, int rate) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        if (s[i - 1] <= 0 && s[i] > 0)
            crossings.push_back(double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]));
    // Fewer than three crossings give fewer than two periods; 0 is returned, which fails any
    // frequency expectation.
    if (crossings.size() < 3) return 0;
    std::vector<double> periods;
    for (size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    std::vector<double> sorted = periods;
    // nth_element only partially orders the copy, enough to put the median at the middle index
    // (the upper middle for an even count).
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int n = 0;
    for (double p : periods)
        if (p > 0.5 * median && p < 1.5 * median) {
            sum += p;
            ++n;
        }
    // rate divided by the mean kept period: 44100 / 100.2 gives about 440 Hz.
    return n > 0 ? rate * n / sum : 0;
}

// The first stretch of sound (after `from`) that is not silence.
size_t soundStart(const std::vector<float>& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (std::abs(s[i]) > 1e-4f) return i;
    return s.size();
}

std::unique_ptr<AudioEngine> engineWithTap(Heard& heard) {
    auto output = SoundOutput::createNull();
    output->setTap(heard.tap());
    return std::make_unique<AudioEngine>(std::move(output));
}

// The condition is polled every 2 ms and is checked before the deadline, so it counts as done even
// if it turns true right at the limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

TEST(AudioEngine, SegmentPlaysExactlyItsFramesThenCompletes) {
    Heard heard;
    auto engine = engineWithTap(heard);
    AudioPlayerNode& node = engine->playerNode();
    EXPECT_FALSE(node.lastRenderTime());
    constexpr int64_t kFrames = 12345;
    std::atomic<int> completions{0};
    std::atomic<int64_t> timeAtCompletion{-1};
    // Plays 12345 frames starting at frame 1000; the callback records the node's time when it
    // runs, or -2 if the node has no time then.
    ASSERT_TRUE(node.scheduleSegment(level(), 1000, kFrames, [&] {
        timeAtCompletion = node.playerTime() ? node.playerTime()->sampleTime : -2;
        ++completions;
    }));
    std::string error;
    ASSERT_TRUE(engine->start(&error)) << error;
    EXPECT_EQ(engine->format().sampleRate, 44100);
    node.play();
    EXPECT_TRUE(node.isPlaying());
    ASSERT_TRUE(waitFor([&] { return completions > 0; }, 3s));
    // The extra 100 ms gives a duplicate completion time to arrive before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(timeAtCompletion.load(), kFrames);
    ASSERT_TRUE(node.lastRenderTime());
    EXPECT_EQ(node.playerTime()->sampleTime, kFrames);
    int64_t sounding = 0;
    for (float v : heard.copy()) sounding += v != 0;
    // Every level frame is non-zero and padding is zero, so the non-zero count equals the frames
    // taken from the segment.
    EXPECT_EQ(sounding, kFrames);
    engine->stop();
}

TEST(AudioEngine, NodeTimeCountsTheFramesHeard) {
    Heard heard;
    auto engine = engineWithTap(heard);
    AudioPlayerNode& node = engine->playerNode();
    ASSERT_TRUE(node.scheduleFile(tone("wav", 3)));
    ASSERT_TRUE(engine->start());
    node.play();
    std::this_thread::sleep_for(400ms);
    const int64_t t1 = node.playerTime()->sampleTime;
    const size_t tapped = heard.size();
    // The node's time is what left the device, so it trails what the tap
    // saw by the device's buffer at most.
    EXPECT_LE(t1, int64_t(tapped));
    // The 1024 frames are slack beyond the output's reported latency.
    EXPECT_GE(t1, int64_t(tapped) - engine->output().latencyFrames() - 1024);
    // 0.4 s at 44.1 kHz is 17640 frames, with a tolerance of 6615.
    EXPECT_NEAR(t1, 0.4 * 44100, 0.15 * 44100);
    node.pause();
    std::this_thread::sleep_for(50ms);
    const int64_t paused = node.playerTime()->sampleTime;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(node.playerTime()->sampleTime, paused);
    node.play();
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(node.playerTime()->sampleTime, paused + 0.1 * 44100);
    node.stop();
    EXPECT_FALSE(node.isPlaying());
    // Stopping resets the node's time to zero.
    EXPECT_EQ(node.playerTime()->sampleTime, 0);
}

// Pitch up an octave keeps the speed; varispeed 1.5 plays faster and higher.
TEST(AudioEngine, UnitsChangePitchAndSpeed) {
    struct Case {
        float cents;
        float rate;
        double hz;
        double speed;
    };
    for (const Case& c :
         {Case{1200, 1.0f, 880, 1.0}, Case{0, 1.5f, 660, 1.5}, Case{-1200, 1.0f, 220, 1.0}}) {
        Heard heard;
        auto engine = engineWithTap(heard);
        AudioPlayerNode& node = engine->playerNode();
        engine->timePitch().setPitch(c.cents);
        engine->varispeed().setRate(c.rate);
        ASSERT_TRUE(node.scheduleFile(tone("m4a", 3)));
        ASSERT_TRUE(engine->start());
        node.play();
        // The first 300 ms are skipped so start-up does not skew the speed measurement.
        std::this_thread::sleep_for(300ms);
        const auto t0 = Clock::now();
        const int64_t n0 = node.playerTime()->sampleTime;
        std::this_thread::sleep_for(600ms);
        const int64_t n1 = node.playerTime()->sampleTime;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const auto s = heard.copy();
        engine->stop();
        // Measures from 4410 frames (0.1 s) past the first sound, over 22050 frames (0.5 s).
        const size_t from = soundStart(s) + 4410;
        std::printf("%+.0f cents, rate %.2f: %.1f Hz, %.3fx speed\n", c.cents, c.rate,
                    frequency(s, from, from + 22050, 44100), double(n1 - n0) / (wall * 44100));
        EXPECT_NEAR(frequency(s, from, from + 22050, 44100), c.hz, c.hz * 0.02)
            << c.cents << " cents, rate " << c.rate;
        // Speed is the node frames advanced per wall-clock second, divided by 44100; 10%
        // tolerance.
        EXPECT_NEAR(double(n1 - n0) / (wall * 44100), c.speed, c.speed * 0.1)
            << c.cents << " cents, rate " << c.rate;
    }
}

TEST(AudioEngine, ChangesWhilePlayingAreHeardWithin100ms) {
    Heard heard;
    auto engine = engineWithTap(heard);
    AudioPlayerNode& node = engine->playerNode();
    ASSERT_TRUE(node.scheduleFile(tone("wav", 3)));
    ASSERT_TRUE(engine->start());
    node.play();
    ASSERT_TRUE(waitFor([&] { return heard.size() > 44100 / 2; }, 3s));
    // Frames the listener had been handed when the change was made; the
    // device holds a further buffer that is heard before anything new.
    const size_t changedAt = heard.size();
    engine->timePitch().setPitch(1200);
    std::this_thread::sleep_for(400ms);
    // Rate 0.5 with the pitch back at zero halves 440 Hz, so 220 Hz marks that both changes took
    // effect.
    engine->varispeed().setRate(0.5f);
    engine->timePitch().setPitch(0);
    const size_t changedAgain = heard.size();
    std::this_thread::sleep_for(400ms);
    const auto s = heard.copy();
    engine->stop();
    // The first 10 ms window from which on the new pitch is heard.
    auto firstAt = [&](size_t from, double hz) {
        // Windows of 882 frames (20 ms) are stepped by 441 frames (10 ms); a start counts only if
        // three consecutive windows are within 5% of the target.
        const size_t window = 441 * 2;
        for (size_t at = from; at + window * 3 < s.size(); at += 441) {
            bool steady = true;
            for (int k = 0; k < 3 && steady; ++k)
                steady = std::abs(frequency(s, at + k * window, at + (k + 1) * window, 44100) -
                                  hz) < hz * 0.05;
            if (steady) return at;
        }
        return s.size();
    };
    const int latency = engine->output().latencyFrames();
    const size_t up = firstAt(changedAt, 880);
    ASSERT_LT(up, s.size()) << "never heard 880 Hz";
    // The delay adds the device latency to the frames between the change and the first steady
    // window, then converts to seconds.
    EXPECT_LT(double(up - changedAt + latency) / 44100, 0.1);
    const size_t down = firstAt(changedAgain, 220);
    std::printf("heard after %.1f ms (pitch up), %.1f ms (rate down)\n",
                1000.0 * (up - changedAt + latency) / 44100,
                1000.0 * (down - changedAgain + latency) / 44100);
    ASSERT_LT(down, s.size()) << "never heard 220 Hz";
    EXPECT_LT(double(down - changedAgain + latency) / 44100, 0.1);
}

TEST(AudioEngine, RefusesFilesWithoutSound) {
    Heard heard;
    auto engine = engineWithTap(heard);
    std::string error;
    // A text file disguised as mp4 must be refused with a non-empty error.
    EXPECT_FALSE(engine->playerNode().scheduleFile(fixturePath(Fixture::TextAsMp4), {}, &error));
    EXPECT_FALSE(error.empty());
    // A negative start frame is refused.
    EXPECT_FALSE(engine->playerNode().scheduleSegment(tone("wav", 3), -5, 10));
}
