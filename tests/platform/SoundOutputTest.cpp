#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <QtGlobal>

#include "SoundOutput.h"

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// Counts up: frame n of the source carries the value n (in every channel), so
// the tap shows which frames were heard and in what order.
class RampSource final : public SoundSource {
  public:
    RampSource(int channels, int64_t limit = -1, int maxPerPull = 1 << 30)
        : channels_(channels), limit_(limit), maxPerPull_(maxPerPull) {}
    int pull(float* dest, int frames) override {
        ++pulls;
        int n = std::min(frames, maxPerPull_);
        if (limit_ >= 0) n = static_cast<int>(std::min<int64_t>(n, limit_ - next_));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) dest[i * channels_ + c] = float(next_ + i);
        next_ += n;
        given += n;
        return n;
    }
    std::atomic<int64_t> pulls{0};
    std::atomic<int64_t> given{0};

  private:
    const int channels_;
    const int64_t limit_;
    const int maxPerPull_;
    int64_t next_ = 0;
};

struct Tapped {
    std::mutex mutex;
    std::vector<float> samples;
    int64_t frames = 0;
    SoundOutput::Tap tap() {
        return [this](const float* data, int n) {
            std::lock_guard lock(mutex);
            frames += n;
            samples.insert(samples.end(), data, data + n * 2);
        };
    }
};

}  // namespace

TEST(NullSoundOutput, KeepsRealTimePaceAndCountsOnlyTheSourcesFrames) {
    auto out = SoundOutput::createNull();
    EXPECT_TRUE(out->isNull());
    RampSource source(2);
    Tapped tapped;
    out->setTap(tapped.tap());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(out->start({48000, 2}, &source));
    std::this_thread::sleep_for(1s);
    const int64_t played = out->framesPlayed();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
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
    for (size_t i = 0; i < tapped.samples.size(); i += 2)
        ASSERT_EQ(tapped.samples[i], float(i / 2)) << "frame " << i / 2;
}

TEST(NullSoundOutput, PadsShortPullsWithSilenceThatDoesNotCount) {
    auto out = SoundOutput::createNull();
    // 0.1 s of sound, handed over at most 100 frames a pull: every block is
    // part sound, part padding, until the sound ends.
    RampSource source(2, 4800, 100);
    Tapped tapped;
    out->setTap(tapped.tap());
    ASSERT_TRUE(out->start({48000, 2}, &source));
    std::this_thread::sleep_for(600ms);
    const int64_t played = out->framesPlayed();
    out->stop();
    EXPECT_EQ(played, 4800);
    std::lock_guard lock(tapped.mutex);
    // The listener heard more than the source gave: the rest was silence.
    EXPECT_GT(tapped.frames, 4800 * 3);
    int64_t nonZero = 0;
    for (size_t i = 0; i < tapped.samples.size(); i += 2)
        if (tapped.samples[i] != 0) ++nonZero;
    EXPECT_EQ(nonZero, 4800 - 1);  // frame 0 carries the value 0
}

TEST(NullSoundOutput, StopEndsThePullsAndPauseHoldsThePosition) {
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

TEST(SoundOutput, DefaultCanBeForcedToTheNullOutput) {
    qputenv("BRINDLE_SOUND_OUTPUT", "null");
    auto out = SoundOutput::createDefault();
    qunsetenv("BRINDLE_SOUND_OUTPUT");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isNull());
}

// Whichever output the machine has (a device, or the null one when it has
// none), the default plays at the real-time pace. A device may take a moment
// to settle, so the pace is measured once a tenth of a second was heard.
TEST(SoundOutput, DefaultOutputPlaysAtTheRealTimePace) {
    using Clock = std::chrono::steady_clock;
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
