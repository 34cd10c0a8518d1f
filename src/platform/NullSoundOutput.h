#pragma once

// The sound output of a machine without a sound device, and of the tests: a
// thread consumes the source in fixed blocks on a steady clock, at the pace a
// device would.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SoundOutput.h"

namespace brindle {

class NullSoundOutput final : public SoundOutput {
  public:
    // One block lasts this long; it is also the output's latency.
    static constexpr int kBlockMs = 10;

    NullSoundOutput() = default;
    ~NullSoundOutput() override;

    bool start(const SoundFormat& format, SoundSource* source) override;
    void stop() override;
    void pause() override;
    void resume() override;

    int64_t framesPlayed() const override;
    int latencyFrames() const override;
    SoundFormat format() const override;
    bool isNull() const override { return true; }
    QString errorText() const override { return {}; }
    void setTap(Tap tap) override;

  private:
    enum class State { Stopped, Playing, Paused };
    using Clock = std::chrono::steady_clock;

    void run();
    int blockFrames() const;

    // Guarded by mutex_; the thread reads them, the caller's thread writes them.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    State state_ = State::Stopped;
    SoundFormat format_;
    SoundSource* source_ = nullptr;
    Tap tap_;
    // Source frames in blocks that have finished playing.
    int64_t played_ = 0;
    // Set while a pause holds the clock; the thread restarts its deadlines from the resume.
    bool rebaseClock_ = false;

    std::thread thread_;  // the caller's thread alone starts and joins it
};

}  // namespace brindle
