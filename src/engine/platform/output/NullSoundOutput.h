#pragma once

// The sound output of a machine without a sound device, and of the tests: the
// source is consumed in fixed blocks, either by a thread of its own on a
// steady clock at the pace a device would, or, stepped, only when a test says
// how many blocks have passed.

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

    enum class Pace {
        RealTime,  // a thread of the output's own pulls one block every kBlockMs
        Stepped,   // nothing moves but through `advance`
    };

    explicit NullSoundOutput(Pace pace = Pace::RealTime);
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

    Pace pace() const { return pace_; }
    // Frames in one block at the current format (that of the last start).
    int blockFrames() const;

    // Stepped pace: lets `blocks` blocks of time pass, exactly as the
    // real-time pace plays them: at each block's deadline the block before
    // it counts as heard and the next one is pulled from the source. So
    // after n blocks from a start, n pulls have been made and the first
    // n - 1 are heard. Runs on the calling thread: the source's `pull`, its
    // `awaitReady` and the tap are called from here, one block after the
    // other, and everything is done when it returns. While paused or stopped
    // no block is pulled and none is counted. Returns the blocks pulled.
    // Does nothing at the real-time pace.
    int advance(int blocks);

  private:
    enum class State { Stopped, Playing, Paused };
    using Clock = std::chrono::steady_clock;

    void run();
    // Plays one block: the block in the device is heard, the next is pulled.
    // Called with the lock held by the one thread that pulls; lets it go
    // while the source and the tap run.
    void playBlock(std::unique_lock<std::mutex>& lock);

    const Pace pace_;

    // Guarded by mutex_. The caller's thread writes state_, format_, source_
    // and tap_ (start, stop, pause, resume, setTap); the pulling thread (the
    // output's own at the real-time pace, the one calling `advance` when
    // stepped) writes played_, pending_ and pulling_. framesPlayed and
    // format are read from any thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // state changes, and the end of a pull
    State state_ = State::Stopped;
    SoundFormat format_;
    SoundSource* source_ = nullptr;
    Tap tap_;
    // Source frames in blocks that have finished playing.
    int64_t played_ = 0;
    // Source frames of the block now "in the device", heard at the next deadline.
    int pending_ = 0;
    // A block has been pulled since the start.
    bool pulledAny_ = false;
    // A pull is in flight outside the lock: stop waits for it to end.
    bool pulling_ = false;
    // Real-time pace: set while a pause holds the clock; the thread restarts
    // its deadlines from the resume.
    bool rebaseClock_ = false;

    // Written by start while nothing pulls, then read by the pulling thread
    // alone until the stop: the tap of this playback and the block the
    // source fills.
    Tap activeTap_;
    std::vector<float> block_;

    std::thread thread_;  // real-time pace; the caller's thread alone starts and joins it
};

}  // namespace brindle
