#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QtGlobal>

#include "NullSoundOutput.h"
#include "SoundOutput.h"
#include "TestSoundSources.h"

// The null output's time is stepped here; its real-time pace is checked in
// the tests labelled realtime.

using namespace brindle;
using namespace brindle::test;

namespace {

std::unique_ptr<NullSoundOutput> stepped() {
    return std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped);
}

}  // namespace

// A step is one block: the block before it is heard, the next one is pulled.
TEST(SteppedSoundOutput, EachStepPullsOneBlockAndHearsTheOneBefore) {
    struct Case {
        int rate, channels, blockFrames;
    };
    for (const Case& c : {Case{48000, 2, 480}, Case{44100, 2, 441}, Case{8000, 1, 80}}) {
        SCOPED_TRACE(c.rate);
        auto out = stepped();
        EXPECT_TRUE(out->isNull());
        RampSource source(c.channels);
        Tapped tapped(c.channels);
        out->setTap(tapped.tap());
        ASSERT_TRUE(out->start({c.rate, c.channels}, &source));
        EXPECT_EQ(out->blockFrames(), c.blockFrames);
        EXPECT_EQ(out->latencyFrames(), c.blockFrames);
        EXPECT_EQ(out->format().sampleRate, c.rate);
        // Nothing moves until stepped.
        EXPECT_EQ(source.pulls.load(), 0);
        EXPECT_EQ(out->framesPlayed(), 0);

        EXPECT_EQ(out->advance(1), 1);
        EXPECT_EQ(source.pulls.load(), 1);
        EXPECT_EQ(out->framesPlayed(), 0);  // block 0 is in the device
        EXPECT_EQ(out->advance(99), 99);
        EXPECT_EQ(source.pulls.load(), 100);
        EXPECT_EQ(out->framesPlayed(), 99 * c.blockFrames);
        out->stop();

        // Every frame the tap saw was pulled from the source, in order.
        std::lock_guard lock(tapped.mutex);
        EXPECT_EQ(tapped.frames, 100 * c.blockFrames);
        EXPECT_EQ(tapped.frames, source.given.load());
        for (size_t i = 0; i < tapped.firstChannel.size(); ++i)
            ASSERT_EQ(tapped.firstChannel[i], float(i)) << "frame " << i;
    }
}

TEST(SteppedSoundOutput, PadsShortPullsWithSilenceThatDoesNotCount) {
    auto out = stepped();
    // 0.1 s of sound, handed over at most 100 frames a pull: every block is
    // part sound, part padding, until the sound ends after 48 pulls.
    RampSource source(2, 4800, 100);
    Tapped tapped;
    out->setTap(tapped.tap());
    ASSERT_TRUE(out->start({48000, 2}, &source));
    out->advance(48);
    EXPECT_EQ(out->framesPlayed(), 4700);
    out->advance(1);
    EXPECT_EQ(out->framesPlayed(), 4800);
    out->advance(10);
    EXPECT_EQ(out->framesPlayed(), 4800);
    out->stop();
    std::lock_guard lock(tapped.mutex);
    // The listener was handed whole blocks; what the source lacked was silence.
    EXPECT_EQ(tapped.frames, 59 * 480);
    for (size_t i = 0; i < tapped.firstChannel.size(); ++i) {
        const size_t block = i / 480, within = i % 480;
        const float expected = within < 100 && block < 48 ? float(block * 100 + within) : 0.0f;
        ASSERT_EQ(tapped.firstChannel[i], expected) << "frame " << i;
    }
}

TEST(SteppedSoundOutput, PauseHoldsThePositionAndStopEndsThePulls) {
    auto out = stepped();
    RampSource source(2);
    ASSERT_TRUE(out->start({44100, 2}, &source));
    EXPECT_EQ(out->advance(5), 5);
    out->pause();
    // Time passing in a pause pulls nothing and hears nothing.
    EXPECT_EQ(out->advance(10), 0);
    EXPECT_EQ(source.pulls.load(), 5);
    EXPECT_EQ(out->framesPlayed(), 4 * 441);

    out->resume();
    // The block held by the pause is heard in full after it.
    EXPECT_EQ(out->advance(1), 1);
    EXPECT_EQ(source.pulls.load(), 6);
    EXPECT_EQ(out->framesPlayed(), 5 * 441);

    out->stop();
    EXPECT_EQ(out->advance(3), 0);
    EXPECT_EQ(source.pulls.load(), 6);

    // Starting again restarts the count.
    RampSource second(2);
    ASSERT_TRUE(out->start({44100, 2}, &second));
    EXPECT_EQ(out->framesPlayed(), 0);
    EXPECT_EQ(out->advance(2), 2);
    EXPECT_EQ(out->framesPlayed(), 441);
    EXPECT_EQ(second.pulls.load(), 2);
    EXPECT_EQ(source.pulls.load(), 6);
}

// Once stop returns the source is never called again, even while another
// thread is stepping the output through a pull.
TEST(SteppedSoundOutput, StopWaitsForAPullInFlight) {
    class HeldSource final : public SoundSource {
      public:
        int pull(float*, int frames) override {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            inside = false;
            return frames;
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, released = false;
    };
    auto out = stepped();
    HeldSource source;
    ASSERT_TRUE(out->start({44100, 2}, &source));
    std::thread stepper([&] { out->advance(1000); });
    {
        std::unique_lock lock(source.mutex);
        source.changed.wait(lock, [&] { return source.inside; });
    }
    bool insideWhenStopped = true;
    std::thread stopper([&] {
        out->stop();
        std::lock_guard lock(source.mutex);
        insideWhenStopped = source.inside;
    });
    // Give the stop a moment to reach its wait; the outcome must not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(source.mutex);
        source.released = true;
    }
    source.changed.notify_all();
    stopper.join();
    stepper.join();
    EXPECT_FALSE(insideWhenStopped);
    EXPECT_EQ(out->advance(1), 0);
}

TEST(SoundOutput, DefaultCanBeForcedToTheNullOutput) {
    qputenv("BRINDLE_SOUND_OUTPUT", "null");
    auto out = SoundOutput::createDefault();
    qunsetenv("BRINDLE_SOUND_OUTPUT");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isNull());
    // The null output a machine without a device gets keeps the real-time pace.
    auto* null = dynamic_cast<NullSoundOutput*>(out.get());
    ASSERT_TRUE(null);
    EXPECT_EQ(null->pace(), NullSoundOutput::Pace::RealTime);
}
