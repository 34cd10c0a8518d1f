/*
 * Keeps a playback position in nanoseconds that only moves forward and stops at the end. With an
 * output, the position is the output's played frames at the sample rate. While running, it is
 * carried on by the time source for at most 50 ms after each new count. Without an output, it is
 * time gathered across runs and holds. nowNs does its bookkeeping under the lock, so every reader
 * shares one non-decreasing answer.
 */
#include "PlaybackClock.h"

#include <algorithm>

#include "VideoSink.h"

namespace brindle {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// The sound clock advances in the output's blocks; between two counts it is
// carried on by the time source, but never further than this, so a stalled
// output stops the pictures too.
constexpr int64_t kCarryNs = 50'000'000;

}  // namespace

TimeSource steadyTimeSource() {
    return [] { return steadyNowNs(); };
}

PlaybackClock::PlaybackClock(TimeSource now, const SoundOutput* output, int sampleRate)
    : now_(now ? std::move(now) : steadyTimeSource()),
      output_(output),
      sampleRate_(sampleRate > 0 ? sampleRate : 1) {}

int64_t PlaybackClock::framesToNs(int64_t frames) const {
    // The product is widened to 128 bits so frames times 1e9 cannot overflow; at 48000 Hz, 96000
    // frames give 96000 * 1e9 / 48000 = 2e9 ns.
    return static_cast<int64_t>(static_cast<__int128>(frames) * kNsPerSecond / sampleRate_);
}

void PlaybackClock::run() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Running) return;
    state_ = State::Running;
    runSince_ = now_();
}

void PlaybackClock::hold() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Running) return;
    state_ = State::Held;
    if (output_) {
        // The carried-on part is given up: the count is the truth.
        lastNs_ = std::min(lastNs_, framesToNs(output_->framesPlayed()));
    } else {
        heldNs_ += now_() - runSince_;
    }
}

void PlaybackClock::setSoundStarted(bool started) {
    std::lock_guard lock(mutex_);
    soundStarted_ = started;
    // Forgetting the last count makes the next nowNs treat whatever count it sees as new, so no
    // carry builds up from a reading taken before the output was started or stopped.
    lastFrames_ = -1;
}

bool PlaybackClock::soundStarted() const {
    std::lock_guard lock(mutex_);
    return soundStarted_;
}

bool PlaybackClock::isRunning() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Running;
}

void PlaybackClock::setEndNs(int64_t endNs) {
    std::lock_guard lock(mutex_);
    endNs_ = std::max<int64_t>(0, endNs);
}

int64_t PlaybackClock::endNs() const {
    std::lock_guard lock(mutex_);
    return endNs_;
}

int64_t PlaybackClock::nowNs() const {
    std::lock_guard lock(mutex_);
    int64_t ns = 0;
    if (output_) {
        if (soundStarted_) {
            const int64_t frames = output_->framesPlayed();
            const int64_t now = now_();
            if (frames != lastFrames_) {
                lastFrames_ = frames;
                lastFramesAt_ = now;
            }
            ns = framesToNs(frames);
            if (state_ == State::Running && frames > 0)
                ns += std::clamp<int64_t>(now - lastFramesAt_, 0, kCarryNs);
        }
    } else {
        ns = heldNs_;
        if (state_ == State::Running) ns += now_() - runSince_;
    }
    ns = std::min(ns, endNs_);
    lastNs_ = std::max(lastNs_, ns);
    return lastNs_;
}

}  // namespace brindle
