#pragma once

// Internal to the platform layer (the player): the one clock a stretch of
// playback keeps time by, on the output timeline (0 = where it started).
// With sound it is the frames the output has played, carried on by a time
// source between the output's counts; without, the time source alone.

#include <cstdint>
#include <functional>
#include <mutex>

#include "SoundOutput.h"

namespace brindle {

// Nanoseconds on a clock that never goes back. Tests hand in one they step.
using TimeSource = std::function<int64_t()>;
TimeSource steadyTimeSource();

class PlaybackClock {
  public:
    // `output` null: the time source keeps the time. Otherwise `output`'s
    // played frames at `sampleRate` do, once `soundStarted` says it runs.
    PlaybackClock(TimeSource now, const SoundOutput* output, int sampleRate);

    // Player thread.
    void run();
    void hold();
    // The output was started for this clock (true) or stopped (false).
    void setSoundStarted(bool started);
    bool soundStarted() const;
    bool isRunning() const;

    // Any thread. The clock stops at the end and never runs backwards.
    void setEndNs(int64_t endNs);
    int64_t endNs() const;
    int64_t nowNs() const;

  private:
    enum class State { Held, Running };
    int64_t framesToNs(int64_t frames) const;

    const TimeSource now_;
    const SoundOutput* const output_;
    const int sampleRate_;
    // All below guarded by mutex_; written on the player's thread, read anywhere.
    mutable std::mutex mutex_;
    State state_ = State::Held;
    bool soundStarted_ = false;
    int64_t endNs_ = 0;
    int64_t heldNs_ = 0;                // time source: time gathered before the last run
    int64_t runSince_ = 0;              // time source reading at the last run
    mutable int64_t lastFrames_ = -1;   // sound: the last played count seen
    mutable int64_t lastFramesAt_ = 0;  // and when it was first seen
    mutable int64_t lastNs_ = 0;        // the clock never runs backwards
};

}  // namespace brindle
