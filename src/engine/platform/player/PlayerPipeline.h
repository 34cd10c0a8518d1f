#pragma once

// Internal to the platform layer (the player): one stretch of playback of an
// item from one start time at one rate. Its threads render ahead into bounded
// queues (decoded pictures, RGB pictures, sound blocks), and a presentation
// thread hands each picture to the video sink when the clock reaches it. A
// seek, a change of rate or of the item's settings retires the pipeline and
// starts another, which takes the decoders the old one leaves on the item's
// shelf instead of opening the file again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Asset.h"
#include "BLError.h"
#include "BoundedQueue.h"
#include "DecoderShelf.h"
#include "FfmpegHandles.h"
#include "MediaTime.h"
#include "PlaybackClock.h"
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
        // Decoders kept open for the item between pipelines; null: none kept.
        std::shared_ptr<DecoderShelf> shelf;
        // What the clock reads when no sound keeps the time.
        TimeSource time;
        // Where the pictures go from the first one on: set before the
        // pipeline's threads start, so the first picture is never shown to
        // no one (setVideoSink changes it later).
        VideoSink* sink = nullptr;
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
    bool isPlaying() const { return clock_.isRunning(); }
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
    // Stepped time: the next pull finds the sound rendered (or its end).
    void awaitReady() override;

  private:
    // Where the pipeline as a whole stands. Landing: the picture thread is
    // choosing the start (a keyframe in the seek's window); nothing renders.
    enum class Stage { Landing, Rendering, Stopping };
    // The picture side: nothing shown yet, the start picture shown, or the
    // presentation thread has ended (end of range, failure or stop).
    enum class PictureStage { Waiting, Shown, Done };
    // The sound side: waiting to render, rendering, or all rendered.
    enum class SoundStage { Waiting, Rendering, Done };

    struct DecodedPicture {
        ff::Frame picture;   // as rendered (YUV)
        MediaTime time;      // on the item's timeline
        int64_t out_ns = 0;  // on the output timeline (0 = start)
    };
    struct ReadyPicture {
        QImage image;
        QSize pictureSize;
        MediaTime time;
        int64_t out_ns = 0;
    };
    struct SoundBlock {
        std::vector<float> samples;  // interleaved
        int frames = 0;
    };

    int64_t outputNsOf(const MediaTime& itemTime, const MediaTime& start) const;
    MediaTime itemTimeAtNs(int64_t out_ns, const MediaTime& start) const;
    MediaTime startTime() const;
    // Picks where playback starts within the window and sets the renderers'
    // range from there (the picture thread, before anything is rendered).
    void land();
    void reportStarted(std::optional<BLError> error);
    void setStage(Stage stage);
    // Wakes the threads that wait on a stage without changing one.
    void notifyStages();
    void setPictureStage(PictureStage stage);
    void setSoundStage(SoundStage stage);
    // Waits on stageCv_ until `ready` holds (under stageMutex_).
    template <class F>
    void waitForStages(F ready);
    bool stopping() const { return stage_ == Stage::Stopping; }
    void dropped(const MediaTime& time);

    void videoLoop();
    void convertLoop();
    void presentLoop();
    void audioLoop();

    const Config config_;
    const Events events_;
    SoundOutput* const output_;
    // Written by the constructor, then by the picture thread while landing
    // (before `stage_` leaves Landing); read by the renderers' threads after.
    std::shared_ptr<const Asset> renderAsset_;  // the item, sped up when the rate is not 1
    TimeRange renderRange_;
    bool hasVideo_ = false;
    bool needsLanding_ = false;

    // Stages: written under stageMutex_ (any thread), read anywhere.
    std::mutex stageMutex_;
    std::condition_variable stageCv_;
    std::atomic<Stage> stage_{Stage::Landing};
    std::atomic<PictureStage> pictureStage_{PictureStage::Waiting};
    std::atomic<SoundStage> soundStage_{SoundStage::Waiting};
    StopToken renderStop_ = StopToken::create();  // the renderers' view of Stopping
    // Counted down by the renderers' threads as each is set up; the one that
    // reports (success or the first error) flips startReported_.
    std::atomic<int> pendingStarts_{0};
    std::atomic<bool> startReported_{false};

    mutable std::mutex timesMutex_;
    MediaTime start_;                    // guarded by timesMutex_ (moved by landing)
    MediaTime end_;                      // guarded by timesMutex_
    std::atomic<int64_t> endFrames_{0};  // the same end in sound frames
    PlaybackClock clock_;

    // picture thread -> conversion thread -> presentation thread; sound
    // thread -> the output's thread. Each queue is safe from any thread.
    BoundedQueue<DecodedPicture> decoded_;
    BoundedQueue<ReadyPicture> ready_;
    BoundedQueue<SoundBlock> sound_;
    std::atomic<int64_t> soundWritten_{0};  // frames queued (audio thread)
    std::atomic<int64_t> soundRead_{0};     // frames pulled (output thread)
    // The block being pulled from: the output's thread alone.
    SoundBlock pulling_;
    int pulledOfBlock_ = 0;

    std::mutex sinkMutex_;
    VideoSink* sink_ = nullptr;  // guarded by sinkMutex_

    // Started by the constructor, joined by the destructor (both on whichever
    // thread owns the pipeline: the player's, then its reaper's).
    std::thread videoThread_;
    std::thread convertThread_;
    std::thread presentThread_;
    std::thread audioThread_;
};

}  // namespace brindle
