#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioEngine.h"
#include "Fixtures.h"
#include "SoundOutput.h"
#include "TestSoundSources.h"

// Sound played at the real-time pace, judged against the steady clock: the
// only tests of the sound output and the audio engine that measure time. A
// loaded machine may make them fail; they are labelled realtime and kept
// apart from the stepped tests for that reason.

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(NullSoundOutput, KeepsRealTimePaceAndCountsOnlyTheSourcesFrames) {
    auto out = SoundOutput::createNull();
    EXPECT_TRUE(out->isNull());
    RampSource source(2);
    Tapped tapped;
    out->setTap(tapped.tap());
    const auto begin = Clock::now();
    ASSERT_TRUE(out->start({48000, 2}, &source));
    std::this_thread::sleep_for(1s);
    const int64_t played = out->framesPlayed();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    out->stop();
    // The played count trails the clock by at most the device's latency; a
    // loaded machine may be late by a few blocks, never early.
    const double expected = elapsed * 48000;
    EXPECT_LE(played, expected + 1);
    EXPECT_GE(played, expected - 48000 * 0.25) << "elapsed " << elapsed;
    EXPECT_GT(out->latencyFrames(), 0);
    // Every block the tap saw was pulled from the source, in order.
    std::lock_guard lock(tapped.mutex);
    EXPECT_EQ(tapped.frames, source.given.load());
    for (size_t i = 0; i < tapped.firstChannel.size(); ++i)
        ASSERT_EQ(tapped.firstChannel[i], float(i)) << "frame " << i;
}

TEST(NullSoundOutput, RealTimePauseHoldsThePositionAndStopEndsThePulls) {
    auto out = SoundOutput::createNull();
    RampSource source(2);
    ASSERT_TRUE(out->start({44100, 2}, &source));
    std::this_thread::sleep_for(200ms);
    out->pause();
    const int64_t pullsAtPause = source.pulls.load();
    const int64_t playedAtPause = out->framesPlayed();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(source.pulls.load(), pullsAtPause);
    EXPECT_EQ(out->framesPlayed(), playedAtPause);
    EXPECT_GT(playedAtPause, 0);

    out->resume();
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(out->framesPlayed(), playedAtPause);
    // Paused time is not played time: about 0.4 s have been played in all.
    EXPECT_LT(out->framesPlayed(), 44100 * 0.5);

    out->stop();
    const int64_t pullsAtStop = source.pulls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source.pulls.load(), pullsAtStop);

    // Starting again restarts the count.
    RampSource second(2);
    ASSERT_TRUE(out->start({44100, 2}, &second));
    std::this_thread::sleep_for(50ms);
    out->stop();
    EXPECT_LT(out->framesPlayed(), 44100 * 0.2);
}

// Whichever output the machine has (a device, or the null one when it has
// none), the default plays at the real-time pace. A device may take a moment
// to settle, so the pace is measured once a tenth of a second was heard.
TEST(SoundOutput, DefaultOutputPlaysAtTheRealTimePace) {
    auto out = SoundOutput::createDefault();
    ASSERT_TRUE(out);
    RampSource source(2);
    ASSERT_TRUE(out->start({44100, 2}, &source)) << out->errorText().toStdString();
    const auto giveUp = Clock::now() + 3s;
    while (out->framesPlayed() < 4410 && Clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    const auto t1 = Clock::now();
    const int64_t p1 = out->framesPlayed();
    ASSERT_GE(p1, 4410) << "not heard within 3 s";
    std::this_thread::sleep_for(500ms);
    const int64_t p2 = out->framesPlayed();
    const double seconds = std::chrono::duration<double>(Clock::now() - t1).count();
    out->stop();
    const int64_t pulls = source.pulls.load();
    std::printf("default output: %s, %lld frames heard in %.3f s, latency %d frames\n",
                out->isNull() ? "null" : "device", static_cast<long long>(p2 - p1), seconds,
                out->latencyFrames());
    EXPECT_NEAR(double(p2 - p1), seconds * 44100, 0.15 * 44100);
    EXPECT_LE(p2, source.given.load());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.pulls.load(), pulls);
}

// The engine on the real-time null output, through the time-pitch unit: the
// node's time follows the clock and never runs ahead of what the listener was
// handed.
TEST(AudioEngine, PlaysInRealTime) {
    const std::string file = makeFixture(
        "rt-tone3.wav",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2"});
    auto output = SoundOutput::createNull();
    Tapped tapped;
    output->setTap(tapped.tap());
    AudioEngine engine(std::move(output));
    AudioPlayerNode& node = engine.playerNode();
    engine.timePitch().setPitch(1200);
    ASSERT_TRUE(node.scheduleFile(file));
    ASSERT_TRUE(engine.start());
    node.play();
    const auto giveUp = Clock::now() + 3s;
    auto nodeTime = [&] { return node.playerTime() ? node.playerTime()->sampleTime : 0; };
    while (nodeTime() < 4410 && Clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    const auto t0 = Clock::now();
    const int64_t n0 = nodeTime();
    ASSERT_GE(n0, 4410) << "not heard within 3 s";
    std::this_thread::sleep_for(600ms);
    const int64_t n1 = nodeTime();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    int64_t handed = 0;
    {
        std::lock_guard lock(tapped.mutex);
        handed = tapped.frames;
    }
    engine.stop();
    std::printf("engine: %.3fx real time\n", double(n1 - n0) / (wall * 44100));
    EXPECT_LE(n1, handed);
    EXPECT_NEAR(double(n1 - n0) / (wall * 44100), 1.0, 0.15);
    // Sound was handed over, not only padding.
    std::lock_guard lock(tapped.mutex);
    float peak = 0;
    for (float v : tapped.firstChannel) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f);  // the tone peaks at 0.125
}
