#include "PlayerPipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "AudioRenderer.h"
#include "Composition.h"
#include "FfmpegHandles.h"
#include "PictureConverter.h"
#include "TrackTimeline.h"
#include "VideoRenderer.h"
#include "Diagnostics.h"

namespace brindle {

namespace {

// Pictures rendered ahead (as decoded, 3 MB each at 1080p) and, after them,
// converted to RGB ahead of the clock: together enough to ride out a few
// slow frames on a busy machine, where the conversion itself is sometimes
// slowed several times over.
constexpr size_t kVideoQueueFrames = 8;
constexpr size_t kReadyFrames = 3;
// RGB pictures in use at once: the converted ones waiting, one being
// converted, one waiting in the sink, one on screen.
constexpr size_t kPooledPictures = kReadyFrames + 3;
// Sound rendered ahead of the output, and how much of it must be ready before
// playback starts without an immediate stutter.
constexpr double kSoundAheadSeconds = 0.5;
constexpr double kSoundPrimeSeconds = 0.1;
constexpr int kSoundBlockFrames = 1024;
// How long the presentation thread sleeps at most before looking at the clock
// again (a pause or a stop is noticed within this time).
constexpr int64_t kPresentPollNs = 10'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;

int64_t toNs(const MediaTime& t) {
    return static_cast<int64_t>(static_cast<__int128>(t.value) * kNsPerSecond / t.timescale);
}

// `asset` played `num/den` times as fast, as the renderers would export it.
std::shared_ptr<const Asset> spedUp(const std::shared_ptr<const Asset>& asset, int num, int den) {
    if (num == den) return asset;
    auto comp = Composition::create();
    const MediaTime d = asset->duration();
    if (comp->insertTimeRange(TimeRange(MediaTime::zero(), d), asset, MediaTime::zero()))
        return nullptr;
    if (comp->scaleTimeRange(TimeRange(MediaTime::zero(), d), d.multiplyByRatio(den, num)))
        return nullptr;
    return comp;
}

// A time on the item's timeline as the same moment on the sped-up one.
MediaTime toRendered(const MediaTime& t, int num, int den) {
    if (num == den) return t;
    const int64_t scale = int64_t(t.timescale) * num;
    if (scale <= INT32_MAX) return MediaTime(t.value * den, static_cast<int32_t>(scale));
    return t.multiplyByRatio(den, num);
}

size_t soundBlocksAhead(int sampleRate) {
    return std::max<size_t>(
        2, static_cast<size_t>(kSoundAheadSeconds * sampleRate) / kSoundBlockFrames);
}

}  // namespace

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PlayerPipeline::PlayerPipeline(Config config, Events events, SoundOutput* output)
    : config_(std::move(config)),
      events_(std::move(events)),
      output_(output),
      clock_(config_.time, config_.sound.channels > 0 ? output : nullptr, config_.sound.sampleRate),
      decoded_(kVideoQueueFrames),
      ready_(kReadyFrames),
      sound_(soundBlocksAhead(config_.sound.sampleRate)) {
    sink_ = config_.sink;  // before any thread of the pipeline starts
    renderAsset_ = spedUp(config_.asset, config_.rateNum, config_.rateDen);
    const MediaTime itemEnd = config_.asset ? config_.asset->duration() : MediaTime::zero();
    renderRange_ =
        TimeRange::fromStartEnd(toRendered(config_.start, config_.rateNum, config_.rateDen),
                                toRendered(itemEnd, config_.rateNum, config_.rateDen));
    hasVideo_ = config_.asset && !config_.asset->tracksWithMediaType(MediaType::Video).empty();
    start_ = config_.start;
    setEnd(config_.end);
    needsLanding_ =
        hasVideo_ && config_.earliestStart.isNumeric() && config_.latestStart.isNumeric() &&
        (config_.earliestStart < config_.start || config_.latestStart > config_.start) &&
        dynamic_cast<const FileAsset*>(config_.asset.get()) != nullptr;
    if (!needsLanding_) stage_ = Stage::Rendering;

    const bool broken = !renderAsset_ || !renderRange_.isValid() || renderRange_.duration.value < 0;
    pendingStarts_ = broken ? 1 : (hasVideo_ ? 1 : 0) + (hasSound() ? 1 : 0);
    if (!hasVideo_ || broken) {
        pictureStage_ = PictureStage::Done;
        decoded_.close();
        ready_.close();
    }
    if (!hasSound() || broken) {
        soundStage_ = SoundStage::Done;
        sound_.close();
    }
    if (broken) {
        reportStarted(
            BLError::operationFailed("cannot set playback up at " + config_.start.toString()));
        return;
    }
    if (pendingStarts_ == 0) {
        pendingStarts_ = 1;
        reportStarted(std::nullopt);
        return;
    }
    if (hasSound()) audioThread_ = std::thread([this] { audioLoop(); });
    if (hasVideo_) {
        videoThread_ = std::thread([this] { videoLoop(); });
        convertThread_ = std::thread([this] { convertLoop(); });
        presentThread_ = std::thread([this] { presentLoop(); });
    }
}

PlayerPipeline::~PlayerPipeline() {
    requestStop();
    for (std::thread* t : {&videoThread_, &convertThread_, &presentThread_, &audioThread_})
        if (t->joinable()) t->join();
}

void PlayerPipeline::requestStop() {
    setStage(Stage::Stopping);
    renderStop_.requestStop();
    decoded_.stop();
    ready_.stop();
    sound_.stop();
}

void PlayerPipeline::setStage(Stage stage) {
    {
        std::lock_guard lock(stageMutex_);
        // Stopping is final.
        if (stage_ != Stage::Stopping) stage_ = stage;
    }
    stageCv_.notify_all();
}

void PlayerPipeline::notifyStages() {
    // Taken and let go, so a waiter between its check and its wait is woken.
    { std::lock_guard lock(stageMutex_); }
    stageCv_.notify_all();
}

void PlayerPipeline::setPictureStage(PictureStage stage) {
    {
        std::lock_guard lock(stageMutex_);
        pictureStage_ = stage;
    }
    stageCv_.notify_all();
}

void PlayerPipeline::setSoundStage(SoundStage stage) {
    {
        std::lock_guard lock(stageMutex_);
        soundStage_ = stage;
    }
    stageCv_.notify_all();
}

template <class F>
void PlayerPipeline::waitForStages(F ready) {
    std::unique_lock lock(stageMutex_);
    stageCv_.wait(lock, [&] { return stopping() || ready(); });
}

void PlayerPipeline::reportStarted(std::optional<BLError> error) {
    if (error) {
        if (!startReported_.exchange(true) && events_.started) events_.started(error);
        return;
    }
    if (--pendingStarts_ == 0 && !startReported_.exchange(true) && events_.started)
        events_.started(std::nullopt);
}

void PlayerPipeline::setVideoSink(VideoSink* sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = sink;
}

void PlayerPipeline::dropped(const MediaTime& time) {
    std::lock_guard lock(sinkMutex_);
    if (sink_) sink_->dropped(time);
}

int64_t PlayerPipeline::outputNsOf(const MediaTime& itemTime, const MediaTime& start) const {
    const MediaTime offset = itemTime - start;
    return toNs(offset) * config_.rateDen / config_.rateNum;
}

MediaTime PlayerPipeline::itemTimeAtNs(int64_t out_ns, const MediaTime& start) const {
    // Microseconds keep the product inside 64 bits for any length of play.
    const int64_t us = out_ns / 1000;
    return start + MediaTime(us * config_.rateNum, 1'000'000 * config_.rateDen);
}

MediaTime PlayerPipeline::startTime() const {
    std::lock_guard lock(timesMutex_);
    return start_;
}

void PlayerPipeline::land() {
    const auto file = std::dynamic_pointer_cast<const FileAsset>(config_.asset);
    const auto video = config_.asset->tracksWithMediaType(MediaType::Video);
    std::optional<MediaTime> key;
    if (file && !video.empty()) {
        TimelinePiece piece;
        piece.file = file;
        piece.streamIndex = video.front().streamIndex;
        std::unique_ptr<PictureDecoder> decoder =
            config_.shelf ? config_.shelf->takePicture(file, piece.streamIndex, renderStop_)
                          : std::make_unique<PictureDecoder>();
        if (decoder->isFor(piece) || !decoder->open(piece, renderStop_))
            key =
                decoder->nearestKeyFrame(config_.start, config_.earliestStart, config_.latestStart);
        if (config_.shelf) config_.shelf->put(file, piece.streamIndex, std::move(decoder));
    }
    if (key && *key != config_.start) {
        MediaTime end;
        {
            std::lock_guard lock(timesMutex_);
            start_ = *key;
            end = std::max(end_, *key);
        }
        setEnd(end);
        renderRange_ = TimeRange::fromStartEnd(
            toRendered(*key, config_.rateNum, config_.rateDen),
            toRendered(config_.asset->duration(), config_.rateNum, config_.rateDen));
    }
    setStage(Stage::Rendering);
}

void PlayerPipeline::setEnd(const MediaTime& end) {
    std::lock_guard lock(timesMutex_);
    end_ = end;
    const int64_t ns = std::max<int64_t>(0, outputNsOf(end, start_));
    clock_.setEndNs(ns);
    if (hasSound())
        endFrames_ = static_cast<int64_t>(static_cast<__int128>(ns) * config_.sound.sampleRate /
                                          kNsPerSecond);
}

bool PlayerPipeline::play() {
    if (clock_.isRunning()) return true;
    if (hasSound()) {
        if (!clock_.soundStarted()) {
            if (!output_->start(config_.sound, this)) return false;
            clock_.setSoundStarted(true);
        } else {
            output_->resume();
        }
    }
    clock_.run();
    // The sound thread may be waiting for playback to start, the
    // presentation thread for the clock to move. Only a wake-up: writing the
    // stage read here back could undo a `land()` that moved it on meanwhile.
    notifyStages();
    ready_.wake();
    return true;
}

void PlayerPipeline::pause() {
    if (!clock_.isRunning()) return;
    if (hasSound()) output_->pause();
    clock_.hold();
}

void PlayerPipeline::releaseSound() {
    pause();
    if (clock_.soundStarted()) output_->stop();
    clock_.setSoundStarted(false);
}

bool PlayerPipeline::isPrimed() const {
    const bool videoReady = !hasVideo_ || pictureStage_ != PictureStage::Waiting;
    bool soundReady = true;
    if (hasSound()) {
        const int64_t want = static_cast<int64_t>(kSoundPrimeSeconds * config_.sound.sampleRate);
        soundReady = soundStage_ == SoundStage::Done || soundWritten_ - soundRead_ >= want;
    }
    return videoReady && soundReady;
}

bool PlayerPipeline::reachedEnd() const {
    // With sound, the end is the last frame heard, not the clock carried on
    // between the output's counts (that would cut the last block off).
    if (!hasSound()) return clock_.nowNs() >= clock_.endNs();
    if (!clock_.soundStarted()) return false;
    const int64_t played = output_->framesPlayed();
    if (played >= endFrames_) return true;
    // Renderers that ran dry before the end (a shorter or damaged file):
    // playback ends when everything they gave has been played.
    if (pictureStage_ != PictureStage::Done) return false;
    const int64_t read = soundRead_;
    return soundStage_ == SoundStage::Done && read == soundWritten_ && played >= read;
}

MediaTime PlayerPipeline::currentTime() const {
    const MediaTime start = startTime();
    const int64_t ns = clock_.nowNs();
    if (ns == 0) return start;
    if (ns >= clock_.endNs()) {
        std::lock_guard lock(timesMutex_);
        return std::max(start, end_);
    }
    if (hasSound()) {
        // Exact while the clock stands on a played count.
        const int64_t frames = output_->framesPlayed();
        const int64_t framesNs = static_cast<int64_t>(static_cast<__int128>(frames) * kNsPerSecond /
                                                      config_.sound.sampleRate);
        if (framesNs == ns)
            return start +
                   MediaTime(frames * config_.rateNum, config_.sound.sampleRate * config_.rateDen);
    }
    return itemTimeAtNs(ns, start);
}

int PlayerPipeline::pull(float* dest, int frames) {
    const int ch = config_.sound.channels;
    const int64_t limit =
        std::max<int64_t>(0, std::min<int64_t>(frames, endFrames_.load() - soundRead_.load()));
    int64_t n = 0;
    while (n < limit) {
        if (pulledOfBlock_ >= pulling_.frames) {
            std::optional<SoundBlock> next = sound_.tryPop();
            if (!next) break;
            pulling_ = std::move(*next);
            pulledOfBlock_ = 0;
        }
        const int64_t run = std::min<int64_t>(limit - n, pulling_.frames - pulledOfBlock_);
        std::memcpy(dest + n * ch, pulling_.samples.data() + int64_t(pulledOfBlock_) * ch,
                    static_cast<size_t>(run * ch) * sizeof(float));
        n += run;
        pulledOfBlock_ += static_cast<int>(run);
    }
    soundRead_ += n;
    return static_cast<int>(n);
}

void PlayerPipeline::awaitReady() {
    // A whole block left covers any pull; otherwise the next block must be there.
    if (pulling_.frames - pulledOfBlock_ >= kSoundBlockFrames) return;
    sound_.waitForItem();
}

void PlayerPipeline::audioLoop() {
    waitForStages([&] { return stage_ != Stage::Landing; });
    std::optional<BLError> error;
    std::unique_ptr<AudioRenderer> renderer;
    if (!stopping()) {
        AudioRenderer::Options options;
        options.asset = renderAsset_;
        options.range = renderRange_;
        options.algorithm = config_.algorithm;
        options.format = {config_.sound.sampleRate, config_.sound.channels};
        options.stop = renderStop_;
        options.shelf = config_.shelf;
        renderer = AudioRenderer::create(options, error);
    }
    reportStarted(error);
    // A seek while paused wants its picture first: sound is rendered once the
    // picture is up or playback starts, so the two do not share the cores.
    if (renderer && !error)
        waitForStages([&] {
            return !hasVideo_ || pictureStage_ != PictureStage::Waiting || clock_.isRunning();
        });
    // An asset whose sound tracks give nothing plays in silence.
    if (renderer && !error && !stopping()) {
        setSoundStage(SoundStage::Rendering);
        const int ch = config_.sound.channels;
        while (soundWritten_ < endFrames_) {
            SoundBlock block;
            block.samples.resize(static_cast<size_t>(kSoundBlockFrames) * ch);
            block.frames = renderer->read(block.samples.data(), kSoundBlockFrames);
            if (block.frames <= 0) break;
            soundWritten_ += block.frames;
            if (!sound_.push(std::move(block))) break;
        }
        if (renderer->error())
            diagnostics::warn("playback: " + renderer->error()->detail);
    }
    sound_.close();
    setSoundStage(SoundStage::Done);
}

void PlayerPipeline::videoLoop() {
    if (needsLanding_) land();
    const MediaTime start = startTime();
    std::optional<BLError> error;
    std::unique_ptr<VideoRenderer> renderer;
    if (!stopping()) {
        VideoRenderer::Options options;
        options.asset = renderAsset_;
        options.range = renderRange_;
        options.composition = config_.composition;
        options.stop = renderStop_;
        options.skipUnshownPictures = true;
        options.shelf = config_.shelf;
        renderer = VideoRenderer::create(options, error);
    }
    reportStarted(error);
    if (renderer && !error) {
        const AVRational fps = renderer->frameRate();
        const int64_t frameNs = kNsPerSecond * fps.den / std::max(1, fps.num);
        bool first = true;
        RenderedVideoFrame rendered;
        while (!stopping() && renderer->next(rendered)) {
            const int64_t out_ns = toNs(rendered.time);
            if (out_ns >= clock_.endNs() && !first) break;
            const MediaTime time =
                start +
                MediaTime(rendered.time.value * config_.rateNum,
                          static_cast<int32_t>(int64_t(rendered.time.timescale) * config_.rateDen));
            // A picture whose successor is already due is not worth queueing.
            if (!first && out_ns + frameNs < clock_.nowNs()) {
                dropped(time);
                continue;
            }
            first = false;
            if (!decoded_.push(DecodedPicture{std::move(rendered.frame), time, out_ns})) break;
        }
        if (renderer->error())
            diagnostics::warn("playback: " + renderer->error()->detail);
    }
    // Decoders go back on the shelf before anyone hears that this one ended.
    renderer.reset();
    decoded_.close();
}

// Turns decoded pictures into RGB ahead of the clock, leaving out those whose
// successor is already due.
void PlayerPipeline::convertLoop() {
    PictureConverter converter(kPooledPictures);
    bool first = true;
    while (std::optional<DecodedPicture> picture = decoded_.pop()) {
        const int64_t now = clock_.nowNs();
        const bool late = !first && decoded_.peek([&](const DecodedPicture* next) {
            return next && next->out_ns <= now;
        });
        if (late) {
            dropped(picture->time);
            continue;
        }
        QSize drawn;
        {
            std::lock_guard lock(sinkMutex_);
            if (sink_) drawn = sink_->preferredSize();
        }
        ReadyPicture ready{converter.convert(picture->picture.get(), drawn),
                           QSize(picture->picture->width, picture->picture->height), picture->time,
                           picture->out_ns};
        picture->picture.reset();
        first = false;
        if (!ready_.push(std::move(ready))) break;
    }
    ready_.close();
}

// Waits for the clock to reach each converted picture and hands it over, or
// drops it when its successor is due as well.
void PlayerPipeline::presentLoop() {
    while (std::optional<ReadyPicture> picture = ready_.pop()) {
        // The picture at the start is shown at once, playing or not, so a
        // paused player shows where it was moved to.
        const bool first = pictureStage_ == PictureStage::Waiting;
        int64_t now = clock_.nowNs();
        while (!first && picture->out_ns > now) {
            const auto wait =
                std::chrono::nanoseconds(std::min(picture->out_ns - now, kPresentPollNs));
            if (ready_.waitForStop(wait)) break;
            now = clock_.nowNs();
        }
        if (stopping()) break;
        int64_t next = ready_.peek([](const ReadyPicture* p) { return p ? p->out_ns : INT64_MAX; });
        if (next == INT64_MAX)
            next = decoded_.peek([](const DecodedPicture* p) { return p ? p->out_ns : INT64_MAX; });
        const bool drop = !first && next <= now;
        {
            std::lock_guard lock(sinkMutex_);
            if (sink_ && drop) {
                sink_->dropped(picture->time);
            } else if (sink_) {
                PlayerVideoFrame shown;
                shown.image = std::move(picture->image);
                shown.pictureSize = picture->pictureSize;
                shown.time = picture->time;
                shown.shown_ns = steadyNowNs();
                shown.due_ns = shown.shown_ns - std::max<int64_t>(0, now - picture->out_ns);
                sink_->present(shown);
            }
        }
        if (first) {
            setPictureStage(PictureStage::Shown);
            if (events_.firstFrameShown) events_.firstFrameShown();
        }
    }
    setPictureStage(PictureStage::Done);
}

}  // namespace brindle
