#pragma once

// Internal to the platform layer (the player): one stretch of playback of an
// item from one start time at one rate. Its threads render ahead into bounded
// queues (pictures on one, sound on another), a conversion thread keeps a few
// RGB pictures ready, and a presentation thread hands each to the video sink
// when the clock reaches it. A seek, a change of rate or a new item retires
// the pipeline and starts another.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Asset.h"
#include "BLError.h"
#include "FfmpegHandles.h"
#include "MediaTime.h"
#include "SoundOutput.h"
#include "TimePitchAlgorithm.h"
#include "VideoComposition.h"
#include "VideoSink.h"

namespace brindle {

class PlayerPipeline final : public SoundSource {
  public:
    struct Config {
        std::shared_ptr<const Asset> asset;
        std::optional<VideoComposition> composition;
        TimePitchAlgorithm algorithm = TimePitchAlgorithm::Spectral;
        MediaTime start = MediaTime::zero();  // the item time playback starts from
        // With a wider window than `start` itself, playback may start at a
        // keyframe inside it instead (the one nearest `start`), which needs no
        // decoding up to `start`.
        MediaTime earliestStart = MediaTime::invalid();
        MediaTime latestStart = MediaTime::invalid();
        MediaTime end = MediaTime::zero();  // the item time it stops at
        // Playback rate as a fraction: the renderers see the item sped up by it.
        int rateNum = 1;
        int rateDen = 1;
        // Zero channels: the item is played without sound (it has none).
        SoundFormat sound{0, 0};
    };
    // Called on the pipeline's threads; the player hops them to its own.
    struct Events {
        // Both renderers are set up (no error), or one could not start.
        std::function<void(std::optional<BLError>)> started;
        // The first picture (the one at the start time) has been handed over.
        std::function<void()> firstFrameShown;
    };

    // `output` keeps time while sound plays; it belongs to the player and is
    // only started, paused and stopped from the player's thread.
    PlayerPipeline(Config config, Events events, SoundOutput* output);
    ~PlayerPipeline() override;

    const Config& config() const { return config_; }
    bool hasSound() const { return config_.sound.channels > 0; }

    // Player thread. The sink must stay alive until it is replaced.
    void setVideoSink(VideoSink* sink);
    // Starts or resumes the clock (and the sound output); false when the
    // sound output refused, which the player answers by going silent.
    bool play();
    void pause();
    bool isPlaying() const { return playing_.load(); }
    // Stops the sound output if this pipeline started it: must be called on
    // the player's thread before the pipeline is handed away.
    void releaseSound();
    // Asks the threads to stop without waiting for them (the destructor waits).
    void requestStop();

    // Enough is rendered to start without a stutter.
    bool isPrimed() const;
    // The clock has reached the end time (or the renderers ran dry before it).
    bool reachedEnd() const;
    // The item time the clock stands at, within [start, end].
    MediaTime currentTime() const;
    // Moves the end; one before the current time ends playback at once.
    void setEnd(const MediaTime& end);

    // SoundSource: called on the sound output's thread.
    int pull(float* dest, int frames) override;

  private:
    struct QueuedFrame {
        ff::Frame picture;  // as rendered (YUV)
        MediaTime time;
        int64_t out_ns = 0;  // on the output timeline (0 = start)
    };

    int64_t clockNs() const;  // the output timeline's clock
    int64_t outputNsOf(const MediaTime& itemTime, const MediaTime& start) const;
    MediaTime itemTimeAtNs(int64_t out_ns, const MediaTime& start) const;
    MediaTime startTime() const;
    // Picks where playback starts within the window and sets the renderers'
    // range from there (the picture thread, before anything is rendered).
    void land();
    void reportStarted(std::optional<BLError> error);

    void videoLoop();
    void convertLoop();
    void presentLoop();
    void audioLoop();

    const Config config_;
    const Events events_;
    SoundOutput* const output_;
    std::shared_ptr<const Asset> renderAsset_;  // the item, sped up when the rate is not 1
    // On renderAsset_'s timeline; written before `landed_` is set, read after.
    TimeRange renderRange_;
    bool hasVideo_ = false;
    bool needsLanding_ = false;
    std::atomic<bool> landed_{false};  // the start is decided

    std::atomic<bool> stop_{false};
    StopToken renderStop_ = StopToken::create();  // the renderers' view of stop_
    std::atomic<int> pendingStarts_{0};
    std::atomic<bool> startReported_{false};
    MediaTime start_;                    // guarded by clockMutex_
    MediaTime end_;                      // guarded by clockMutex_
    std::atomic<int64_t> endNs_{0};      // the same end on the output timeline
    std::atomic<int64_t> endFrames_{0};  // the same end in sound frames

    // Clock. Guarded by clockMutex_.
    mutable std::mutex clockMutex_;
    bool soundStarted_ = false;         // player thread writes; readers lock
    int64_t steadyBaseNs_ = 0;          // steady clock: time gathered before the last play
    int64_t steadyStartedAt_ = -1;      // steady clock reading at the last play, -1 paused
    mutable int64_t lastFrames_ = -1;   // sound clock: the last played count seen
    mutable int64_t lastFramesAt_ = 0;  // and when it was first seen
    mutable int64_t lastClockNs_ = 0;   // the clock never runs backwards
    std::atomic<bool> playing_{false};

    // Pictures (decoded, then converted), guarded by videoMutex_.
    std::mutex videoMutex_;
    std::condition_variable videoCv_;
    std::deque<QueuedFrame> frames_;
    bool videoDone_ = false;
    struct ReadyFrame {
        QImage image;
        QSize pictureSize;
        MediaTime time;
        int64_t out_ns = 0;
    };
    std::deque<ReadyFrame> ready_;  // converted to RGB, next to be shown
    bool convertDone_ = false;
    std::atomic<bool> presentDone_{false};
    std::atomic<bool> firstShown_{false};

    std::mutex sinkMutex_;
    VideoSink* sink_ = nullptr;  // guarded by sinkMutex_

    // Sound ring, guarded by soundMutex_.
    mutable std::mutex soundMutex_;
    std::condition_variable soundCv_;
    std::vector<float> ring_;
    int64_t written_ = 0;  // frames put in the ring
    int64_t read_ = 0;     // frames pulled out
    bool soundDone_ = false;

    std::thread videoThread_;
    std::thread convertThread_;
    std::thread presentThread_;
    std::thread audioThread_;
};

}  // namespace brindle
