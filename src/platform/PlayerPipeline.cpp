#include "PlayerPipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "AudioRenderer.h"
#include "Composition.h"
#include "FfmpegHandles.h"
#include "VideoRenderer.h"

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
// The sound clock advances in the output's blocks; between two counts it is
// carried on by the steady clock, but never further than this, so a stalled
// output stops the pictures too.
constexpr int64_t kClockCarryNs = 50'000'000;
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

// Pictures are converted into a few recycled buffers: a fresh 8 MB picture per
// frame would cost more in page faults than the conversion itself.
class PicturePool {
  public:
    QImage take(int width, int height) {
        for (QImage& image : images_) {
            // Held by the pool alone: no queue or sink shows it any more.
            if (image.isDetached() && image.width() == width && image.height() == height) {
                QImage out = std::move(image);
                image = QImage();
                return out;
            }
        }
        // A picture of a size no longer asked for makes room.
        for (QImage& image : images_)
            if (image.isDetached()) image = QImage();
        return QImage(width, height, QImage::Format_RGB32);
    }
    // Keeps a reference to `image` for later reuse.
    void keep(const QImage& image) {
        for (QImage& slot : images_) {
            if (slot.isNull()) {
                slot = image;
                return;
            }
        }
        if (images_.size() < kMaxImages) images_.push_back(image);
    }

  private:
    static constexpr size_t kMaxImages = kPooledPictures;
    std::vector<QImage> images_;
};

// Converts `f` to RGB, scaled down to `want` when that is smaller.
void convertPicture(const AVFrame* f, QImage& out, ff::Sws& sws, PicturePool& pool, QSize want) {
    int w = f->width, h = f->height;
    if (want.width() >= 2 && want.height() >= 2 && want.width() < w && want.height() < h) {
        w = want.width();
        h = want.height();
    }
    sws.reset(sws_getCachedContext(sws.release(), f->width, f->height,
                                   static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
    out = pool.take(w, h);
    if (!sws || out.isNull()) {
        out = QImage();
        return;
    }
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    pool.keep(out);
}

// The keyframe of `file`'s stream nearest `t` within [lo, hi], read from the
// packets around `t` (no decoding); none when there is no keyframe there.
std::optional<MediaTime> nearestKeyframe(const FileAsset& file, int streamIndex, const MediaTime& t,
                                         const MediaTime& lo, const MediaTime& hi) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.path().c_str(), nullptr, nullptr) < 0) return std::nullopt;
    ff::FormatInput format(raw);
    if (streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) return std::nullopt;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
    const AVRational tb = format->streams[streamIndex]->time_base;
    const MediaTime origin = file.timelineOrigin();
    const MediaTime at = t + origin;
    const int64_t ts = static_cast<int64_t>(static_cast<__int128>(at.value) * tb.den /
                                            (static_cast<__int128>(at.timescale) * tb.num));
    if (av_seek_frame(format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return std::nullopt;
    ff::Packet packet(av_packet_alloc());
    if (!packet) return std::nullopt;
    std::optional<MediaTime> before, after;
    while (!after && av_read_frame(format.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE;
        const MediaTime time =
            ours ? MediaTime(packet->pts * tb.num, tb.den) - origin : MediaTime::invalid();
        const bool key = ours && (packet->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(packet.get());
        if (key && time <= t) before = time;
        if (key && time > t) after = time;
        if (ours && time > hi) break;
    }
    std::optional<MediaTime> best;
    for (const auto& k : {before, after}) {
        if (!k || *k < lo || *k > hi) continue;
        if (!best || (*k - t).abs() < (*best - t).abs()) best = k;
    }
    return best;
}

}  // namespace

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PlayerPipeline::PlayerPipeline(Config config, Events events, SoundOutput* output)
    : config_(std::move(config)), events_(std::move(events)), output_(output) {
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
    landed_ = !needsLanding_;

    if (!renderAsset_ || !renderRange_.isValid() || renderRange_.duration.value < 0) {
        videoDone_ = true;
        presentDone_ = true;
        soundDone_ = true;
        std::optional<BLError> error =
            BLError::operationFailed("cannot set playback up at " + config_.start.toString());
        pendingStarts_ = 1;
        reportStarted(error);
        return;
    }
    pendingStarts_ = (hasVideo_ ? 1 : 0) + (hasSound() ? 1 : 0);
    if (pendingStarts_ == 0) {
        videoDone_ = true;
        presentDone_ = true;
        soundDone_ = true;
        pendingStarts_ = 1;
        reportStarted(std::nullopt);
        return;
    }
    if (hasSound()) {
        ring_.resize(static_cast<size_t>(kSoundAheadSeconds * config_.sound.sampleRate) *
                     config_.sound.channels);
        audioThread_ = std::thread([this] { audioLoop(); });
    } else {
        soundDone_ = true;
    }
    if (hasVideo_) {
        videoThread_ = std::thread([this] { videoLoop(); });
        convertThread_ = std::thread([this] { convertLoop(); });
        presentThread_ = std::thread([this] { presentLoop(); });
    } else {
        videoDone_ = true;
        presentDone_ = true;
    }
}

PlayerPipeline::~PlayerPipeline() {
    requestStop();
    for (std::thread* t : {&videoThread_, &convertThread_, &presentThread_, &audioThread_})
        if (t->joinable()) t->join();
}

void PlayerPipeline::requestStop() {
    stop_ = true;
    renderStop_.requestStop();
    {
        std::lock_guard lock(videoMutex_);
        videoCv_.notify_all();
    }
    {
        std::lock_guard lock(soundMutex_);
        soundCv_.notify_all();
    }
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
    std::lock_guard lock(clockMutex_);
    return start_;
}

void PlayerPipeline::land() {
    const auto* file = dynamic_cast<const FileAsset*>(config_.asset.get());
    const auto video = config_.asset->tracksWithMediaType(MediaType::Video);
    std::optional<MediaTime> key;
    if (file && !video.empty())
        key = nearestKeyframe(*file, video.front().streamIndex, config_.start,
                              config_.earliestStart, config_.latestStart);
    if (key && *key != config_.start) {
        MediaTime end;
        {
            std::lock_guard lock(clockMutex_);
            start_ = *key;
            end = std::max(end_, *key);
        }
        setEnd(end);
        renderRange_ = TimeRange::fromStartEnd(
            toRendered(*key, config_.rateNum, config_.rateDen),
            toRendered(config_.asset->duration(), config_.rateNum, config_.rateDen));
    }
    std::lock_guard lock(soundMutex_);
    landed_ = true;
    soundCv_.notify_all();
}

void PlayerPipeline::setEnd(const MediaTime& end) {
    std::lock_guard lock(clockMutex_);
    end_ = end;
    const int64_t ns = std::max<int64_t>(0, outputNsOf(end, start_));
    endNs_ = ns;
    if (hasSound())
        endFrames_ = static_cast<int64_t>(static_cast<__int128>(ns) * config_.sound.sampleRate /
                                          kNsPerSecond);
}

int64_t PlayerPipeline::clockNs() const {
    std::lock_guard lock(clockMutex_);
    int64_t ns = 0;
    if (hasSound()) {
        if (soundStarted_) {
            const int64_t frames = output_->framesPlayed();
            const int64_t now = steadyNowNs();
            if (frames != lastFrames_) {
                lastFrames_ = frames;
                lastFramesAt_ = now;
            }
            ns = static_cast<int64_t>(static_cast<__int128>(frames) * kNsPerSecond /
                                      config_.sound.sampleRate);
            if (playing_ && frames > 0) ns += std::min(now - lastFramesAt_, kClockCarryNs);
        }
    } else {
        ns = steadyBaseNs_;
        if (steadyStartedAt_ >= 0) ns += steadyNowNs() - steadyStartedAt_;
    }
    ns = std::min(ns, endNs_.load());
    lastClockNs_ = std::max(lastClockNs_, ns);
    return lastClockNs_;
}

bool PlayerPipeline::play() {
    if (playing_) return true;
    std::lock_guard lock(clockMutex_);
    if (hasSound()) {
        if (!soundStarted_) {
            if (!output_->start(config_.sound, this)) return false;
            soundStarted_ = true;
            lastFrames_ = -1;
        } else {
            output_->resume();
        }
    } else {
        steadyStartedAt_ = steadyNowNs();
    }
    {
        std::lock_guard soundLock(soundMutex_);
        playing_ = true;
        soundCv_.notify_all();
    }
    return true;
}

void PlayerPipeline::pause() {
    if (!playing_) return;
    std::lock_guard lock(clockMutex_);
    if (hasSound()) {
        output_->pause();
        // The carried-on part of the clock is given up: the count is the truth.
        lastClockNs_ = std::min(
            lastClockNs_, static_cast<int64_t>(static_cast<__int128>(output_->framesPlayed()) *
                                               kNsPerSecond / config_.sound.sampleRate));
    } else if (steadyStartedAt_ >= 0) {
        steadyBaseNs_ += steadyNowNs() - steadyStartedAt_;
        steadyStartedAt_ = -1;
    }
    playing_ = false;
}

void PlayerPipeline::releaseSound() {
    pause();
    std::lock_guard lock(clockMutex_);
    if (soundStarted_) output_->stop();
    soundStarted_ = false;
}

bool PlayerPipeline::isPrimed() const {
    const bool videoReady = !hasVideo_ || firstShown_ || presentDone_;
    bool soundReady = true;
    if (hasSound()) {
        std::lock_guard lock(soundMutex_);
        const int64_t want = static_cast<int64_t>(kSoundPrimeSeconds * config_.sound.sampleRate);
        soundReady = soundDone_ || written_ - read_ >= want;
    }
    return videoReady && soundReady;
}

bool PlayerPipeline::reachedEnd() const {
    // With sound, the end is the last frame heard, not the clock carried on
    // between the output's counts (that would cut the last block off).
    if (!hasSound()) return clockNs() >= endNs_;
    {
        std::lock_guard lock(clockMutex_);
        if (!soundStarted_) return false;
    }
    // Read before taking the ring's lock: an output may hold its own lock
    // while it pulls.
    const int64_t played = output_->framesPlayed();
    if (played >= endFrames_) return true;
    // Renderers that ran dry before the end (a shorter or damaged file):
    // playback ends when everything they gave has been played.
    if (!presentDone_) return false;
    std::lock_guard lock(soundMutex_);
    return soundDone_ && read_ == written_ && played >= read_;
}

MediaTime PlayerPipeline::currentTime() const {
    const MediaTime start = startTime();
    const int64_t ns = clockNs();
    if (ns == 0) return start;
    if (ns >= endNs_) {
        std::lock_guard lock(clockMutex_);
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
    std::lock_guard lock(soundMutex_);
    const int ch = config_.sound.channels;
    const int64_t ringFrames = static_cast<int64_t>(ring_.size()) / ch;
    int64_t n = std::min<int64_t>(frames, written_ - read_);
    n = std::max<int64_t>(0, std::min(n, endFrames_.load() - read_));
    for (int64_t i = 0; i < n;) {
        const int64_t at = (read_ + i) % ringFrames;
        const int64_t run = std::min(n - i, ringFrames - at);
        std::memcpy(dest + i * ch, ring_.data() + at * ch, static_cast<size_t>(run * ch) * 4);
        i += run;
    }
    read_ += n;
    if (n > 0) soundCv_.notify_all();
    return static_cast<int>(n);
}

void PlayerPipeline::audioLoop() {
    {
        std::unique_lock lock(soundMutex_);
        soundCv_.wait(lock, [&] { return stop_ || landed_; });
    }
    std::optional<BLError> error;
    AudioRenderer::Options options;
    options.asset = renderAsset_;
    options.range = renderRange_;
    options.algorithm = config_.algorithm;
    options.format = {config_.sound.sampleRate, config_.sound.channels};
    options.stop = renderStop_;
    auto renderer = AudioRenderer::create(options, error);
    if (!renderer) {
        // An asset whose sound tracks give nothing plays in silence.
        std::lock_guard lock(soundMutex_);
        soundDone_ = true;
    }
    reportStarted(error);
    if (!renderer || error) return;

    // A seek while paused wants its picture first: sound is rendered once the
    // picture is up or playback starts, so the two do not share the cores.
    {
        std::unique_lock lock(soundMutex_);
        soundCv_.wait(
            lock, [&] { return stop_ || !hasVideo_ || firstShown_ || presentDone_ || playing_; });
        if (stop_) {
            soundDone_ = true;
            return;
        }
    }
    const int ch = config_.sound.channels;
    const int64_t ringFrames = static_cast<int64_t>(ring_.size()) / ch;
    std::vector<float> block(static_cast<size_t>(kSoundBlockFrames) * ch);
    for (;;) {
        {
            std::unique_lock lock(soundMutex_);
            soundCv_.wait(lock, [&] {
                return stop_ || ringFrames - (written_ - read_) >= kSoundBlockFrames ||
                       written_ >= endFrames_.load();
            });
            if (stop_ || written_ >= endFrames_.load()) break;
        }
        const int n = renderer->read(block.data(), kSoundBlockFrames);
        if (n <= 0) break;
        std::lock_guard lock(soundMutex_);
        for (int64_t i = 0; i < n;) {
            const int64_t at = (written_ + i) % ringFrames;
            const int64_t run = std::min<int64_t>(n - i, ringFrames - at);
            std::memcpy(ring_.data() + at * ch, block.data() + i * ch,
                        static_cast<size_t>(run * ch) * 4);
            i += run;
        }
        written_ += n;
    }
    if (renderer->error())
        std::fprintf(stderr, "playback: %s\n", renderer->error()->detail.c_str());
    std::lock_guard lock(soundMutex_);
    soundDone_ = true;
}

void PlayerPipeline::videoLoop() {
    if (needsLanding_) land();
    const MediaTime start = startTime();
    std::optional<BLError> error;
    VideoRenderer::Options options;
    options.asset = renderAsset_;
    options.range = renderRange_;
    options.composition = config_.composition;
    options.stop = renderStop_;
    options.skipUnshownPictures = true;
    auto renderer = VideoRenderer::create(options, error);
    reportStarted(error);
    if (renderer && !error) {
        const AVRational fps = renderer->frameRate();
        const int64_t frameNs = kNsPerSecond * fps.den / std::max(1, fps.num);
        bool first = true;
        RenderedVideoFrame rendered;
        while (!stop_ && renderer->next(rendered)) {
            const int64_t out_ns = toNs(rendered.time);
            if (out_ns >= endNs_.load() && !first) break;
            const MediaTime time =
                start +
                MediaTime(rendered.time.value * config_.rateNum,
                          static_cast<int32_t>(int64_t(rendered.time.timescale) * config_.rateDen));
            // A picture whose successor is already due is not worth queueing.
            if (!first && out_ns + frameNs < clockNs()) {
                std::lock_guard lock(sinkMutex_);
                if (sink_) sink_->dropped(time);
                continue;
            }
            first = false;
            std::unique_lock lock(videoMutex_);
            videoCv_.wait(lock, [&] { return stop_ || frames_.size() < kVideoQueueFrames; });
            if (stop_) break;
            frames_.push_back(QueuedFrame{std::move(rendered.frame), time, out_ns});
            videoCv_.notify_all();
        }
        if (renderer->error())
            std::fprintf(stderr, "playback: %s\n", renderer->error()->detail.c_str());
    }
    std::lock_guard lock(videoMutex_);
    videoDone_ = true;
    videoCv_.notify_all();
}

// Turns decoded pictures into RGB ahead of the clock, leaving out those whose
// successor is already due.
void PlayerPipeline::convertLoop() {
    ff::Sws sws;
    PicturePool pool;
    bool first = true;
    std::unique_lock lock(videoMutex_);
    for (;;) {
        videoCv_.wait(lock, [&] {
            return stop_ || (!frames_.empty() && ready_.size() < kReadyFrames) ||
                   (frames_.empty() && videoDone_);
        });
        if (stop_ || frames_.empty()) break;
        QueuedFrame frame = std::move(frames_.front());
        frames_.pop_front();
        videoCv_.notify_all();
        const bool late = !first && !frames_.empty() && frames_.front().out_ns <= clockNs();
        lock.unlock();
        if (late) {
            std::lock_guard sinkLock(sinkMutex_);
            if (sink_) sink_->dropped(frame.time);
            lock.lock();
            continue;
        }
        QSize want;
        {
            std::lock_guard sinkLock(sinkMutex_);
            if (sink_) want = sink_->preferredSize();
        }
        ReadyFrame ready{QImage(), QSize(frame.picture->width, frame.picture->height), frame.time,
                         frame.out_ns};
        convertPicture(frame.picture.get(), ready.image, sws, pool, want);
        frame.picture.reset();
        first = false;
        lock.lock();
        ready_.push_back(std::move(ready));
        videoCv_.notify_all();
    }
    convertDone_ = true;
    videoCv_.notify_all();
}

// Waits for the clock to reach each converted picture and hands it over, or
// drops it when its successor is due as well.
void PlayerPipeline::presentLoop() {
    std::unique_lock lock(videoMutex_);
    for (;;) {
        videoCv_.wait(lock, [&] { return stop_ || !ready_.empty() || convertDone_; });
        if (stop_ || ready_.empty()) break;
        ReadyFrame frame = std::move(ready_.front());
        ready_.pop_front();
        videoCv_.notify_all();
        // The picture at the start is shown at once, playing or not, so a
        // paused player shows where it was moved to.
        const bool first = !firstShown_;
        int64_t now_ns = clockNs();
        while (!stop_ && !first && frame.out_ns > now_ns) {
            videoCv_.wait_for(
                lock, std::chrono::nanoseconds(std::min(frame.out_ns - now_ns, kPresentPollNs)));
            now_ns = clockNs();
        }
        if (stop_) break;
        const int64_t next_ns = !ready_.empty()    ? ready_.front().out_ns
                                : !frames_.empty() ? frames_.front().out_ns
                                                   : INT64_MAX;
        const bool drop = !first && next_ns <= now_ns;
        lock.unlock();
        {
            std::lock_guard sinkLock(sinkMutex_);
            if (sink_ && drop) {
                sink_->dropped(frame.time);
            } else if (sink_) {
                PlayerVideoFrame shown;
                shown.image = std::move(frame.image);
                shown.pictureSize = frame.pictureSize;
                shown.time = frame.time;
                shown.shown_ns = steadyNowNs();
                shown.due_ns = shown.shown_ns - std::max<int64_t>(0, now_ns - frame.out_ns);
                sink_->present(shown);
            }
        }
        if (first) {
            {
                std::lock_guard soundLock(soundMutex_);
                firstShown_ = true;
                soundCv_.notify_all();
            }
            if (events_.firstFrameShown) events_.firstFrameShown();
        }
        lock.lock();
    }
    lock.unlock();
    std::lock_guard soundLock(soundMutex_);
    presentDone_ = true;
    soundCv_.notify_all();
}

}  // namespace brindle
