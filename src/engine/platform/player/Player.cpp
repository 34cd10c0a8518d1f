/*
 * Drives playback of one item from the GUI thread. A change of item, rate, seek, output or
 * rendering retires the current PlayerPipeline and builds a new one from a Config. A precise 10 ms
 * timer polls the pipeline to start playing once it is primed, to catch the end and to fire
 * periodic time observers. Retired pipelines are deleted on a one-thread pool. Pipeline events are
 * queued back to this object, and a serial lets them ignore a pipeline since replaced. Seek
 * completions wait in pendingSeeks_ until the new pipeline shows a frame, or starts when there is
 * no video.
 */
#include "Player.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DecoderShelf.h"
#include "Diagnostics.h"
#include "FfmpegHandles.h"
#include "PlayerPipeline.h"

namespace brindle {

namespace {

// How often the GUI thread looks at the clock while playing: the resolution of
// periodic observers and of the end of playback.
constexpr int kTickMs = 10;
// Rates outside this range are brought inside it.
constexpr double kMinRate = 1.0 / 16;
constexpr double kMaxRate = 16.0;
// Sound is played at the first track's rate when it is one a device takes.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kFallbackSampleRate = 48000;
constexpr int kMaxChannels = 2;

// The rate comes from the first audio track, or is 48 kHz when outside 8 to 192 kHz. The channels
// are the most of any track, at least 1 and at most 2. Example: tracks of 96 kHz mono and 44.1 kHz
// six channels give 96000 Hz, 2 channels. No audio tracks give 0 channels, which rebuild takes as
// no sound output.
SoundFormat soundFormatFor(const Asset& asset) {
    const auto tracks = asset.tracksWithMediaType(MediaType::Audio);
    if (tracks.empty()) return {0, 0};
    SoundFormat f;
    f.sampleRate = tracks.front().sampleRate;
    if (f.sampleRate < kMinSampleRate || f.sampleRate > kMaxSampleRate)
        f.sampleRate = kFallbackSampleRate;
    int channels = 1;
    for (const auto& t : tracks) channels = std::max(channels, t.channelCount);
    f.channels = std::min(channels, kMaxChannels);
    return f;
}

}  // namespace

Player::Player(QObject* parent) : QObject(parent) {
    init();
}

Player::Player(const QUrl& url, QObject* parent) : QObject(parent) {
    init();
    replaceCurrentItem(PlayerItem::create(url));
}

Player::Player(std::shared_ptr<PlayerItem> item, QObject* parent) : QObject(parent) {
    init();
    replaceCurrentItem(std::move(item));
}

void Player::init() {
    timer_.setInterval(kTickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Player::checkClock);
    // One thread, so retired pipelines are deleted one at a time away from the GUI thread.
    reaper_.setMaxThreadCount(1);
}

Player::~Player() {
    retire();
    // Waiting here means every retired pipeline has been deleted before this object's members go.
    reaper_.waitForDone();
    if (item_) item_->player_ = nullptr;
}

void Player::setSoundOutput(std::unique_ptr<SoundOutput> output) {
    // Read before retiring: once pipeline_ is gone, currentTime falls back to the item's saved
    // position.
    const MediaTime at = currentTime();
    const bool hadPipeline = pipeline_ != nullptr;
    retire();
    output_ = std::move(output);
    if (hadPipeline) rebuild(at);
}

SoundOutput* Player::ensureOutput() {
    if (!output_) output_ = SoundOutput::createDefault();
    return output_.get();
}

void Player::setVideoSink(VideoSink* sink) {
    sink_ = sink;
    if (pipeline_) pipeline_->setVideoSink(sink);
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    if (item == item_) return;
    cancelPendingSeeks();
    if (item_) {
        // The outgoing item keeps its position, so it resumes there when a player takes it again;
        // rebuild starts from item_->position_.
        item_->position_ = currentTime();
        item_->player_ = nullptr;
    }
    retire();
    item_ = std::move(item);
    // Only a new item opens files.
    shelf_ = item_ ? std::make_shared<DecoderShelf>() : nullptr;
    if (!item_) {
        if (rate_ != 0) setStatus(TimeControlStatus::WaitingToPlayAtSpecifiedRate);
        return;
    }
    // An item belongs to one player at a time, so the other player lets it go first.
    if (item_->player_ && item_->player_ != this) item_->player_->replaceCurrentItem(nullptr);
    item_->player_ = this;
    rebuild(item_->position_);
    notifyObservers(true);
}

// The sink and sound are detached and a stop is requested here. The pipeline is released so
// pipeline_ is null at once, and its destructor runs on reaper_ rather than on this thread.
void Player::retire() {
    if (!pipeline_) return;
    pipeline_->setVideoSink(nullptr);
    pipeline_->releaseSound();
    pipeline_->requestStop();
    PlayerPipeline* old = pipeline_.release();
    reaper_.start([old] { delete old; });
}

void Player::rebuild(const MediaTime& start, const MediaTime& earliest, const MediaTime& latest) {
    retire();
    if (!item_) return;
    // Each pipeline gets a new serial, and events captured with an older serial are ignored.
    const uint64_t serial = ++serial_;

    PlayerPipeline::Config config;
    config.asset = item_->asset();
    config.composition = item_->videoComposition();
    config.algorithm = item_->audioTimePitchAlgorithm();
    const MediaTime end = item_->effectiveEndTime();
    config.start = start.isNumeric() ? std::clamp(start, MediaTime::zero(), item_->duration())
                                     : MediaTime::zero();
    config.end = end;
    config.earliestStart = earliest;
    config.latestStart = latest;
    // A paused player builds at rate 1. The rate goes to the pipeline as a fraction with a
    // denominator of at most 1000; for example, 1.5 becomes 3/2.
    const double rate = rate_ > 0 ? rate_ : 1.0;
    AVRational q = av_d2q(rate, 1000);
    if (q.num <= 0 || q.den <= 0) q = AVRational{1, 1};
    config.rateNum = q.num;
    config.rateDen = q.den;
    config.shelf = shelf_;
    config.time = time_;
    config.sink = sink_;
    SoundOutput* output = nullptr;
    if (config.asset && config.asset->isReadable()) {
        config.sound = soundFormatFor(*config.asset);
        // A sound output is made only for an item with sound.
        if (config.sound.channels > 0) output = ensureOutput();
    }
    const bool hasVideo =
        config.asset && !config.asset->tracksWithMediaType(MediaType::Video).empty();

    PlayerPipeline::Events events;
    events.started = [this, serial, hasVideo](std::optional<BLError> error) {
        QMetaObject::invokeMethod(
            this,
            [this, serial, hasVideo, error] {
                if (serial != serial_ || !item_) return;
                if (error) {
                    item_->setStatus(PlayerItem::Status::Failed, error);
                    cancelPendingSeeks();
                    if (rate_ != 0) {
                        rate_ = 0;
                        emit rateChanged();
                    }
                    setStatus(TimeControlStatus::Paused);
                    timer_.stop();
                    return;
                }
                item_->setStatus(PlayerItem::Status::ReadyToPlay, std::nullopt);
                // Without video no first frame is ever shown, so pending seeks complete here. Only
                // a seek whose serial is this pipeline's completes with true.
                if (!hasVideo) {
                    auto seeks = std::move(pendingSeeks_);
                    pendingSeeks_.clear();
                    for (auto& s : seeks)
                        if (s.completion) s.completion(s.serial == serial);
                }
            },
            Qt::QueuedConnection);
    };
    events.firstFrameShown = [this, serial] {
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
                if (serial != serial_) return;
                auto seeks = std::move(pendingSeeks_);
                pendingSeeks_.clear();
                for (auto& s : seeks)
                    if (s.completion) s.completion(s.serial == serial);
            },
            Qt::QueuedConnection);
    };
    // pipeline_ stays null after the retire above, so currentTime falls back to the item's saved
    // position.
    if (!config.asset || !config.asset->isReadable()) {
        // Said on this thread's next turn, as a set-up failure would be.
        std::string detail = "the item cannot be read";
        if (auto* file = dynamic_cast<const FileAsset*>(config.asset.get()))
            detail = file->path() + ": " + file->loadError();
        events.started(BLError::operationFailed(detail));
        return;
    }
    pipeline_ = std::make_unique<PlayerPipeline>(std::move(config), std::move(events), output);
    // A rate set beforehand is honoured. Immediate play starts now; otherwise checkClock starts it
    // once the pipeline is primed.
    if (rate_ != 0) {
        if (immediate_) {
            startPlaying();
        } else {
            setStatus(TimeControlStatus::WaitingToPlayAtSpecifiedRate);
        }
        timer_.start();
    }
}

void Player::setRate(double rate) {
    applyRate(rate, false);
}

void Player::playImmediatelyAtRate(double rate) {
    applyRate(rate, true);
}

void Player::applyRate(double rate, bool immediately) {
    if (!(rate > 0)) rate = 0;  // NaN and negative rates pause
    if (rate > 0) rate = std::clamp(rate, kMinRate, kMaxRate);
    const bool changed = rate != rate_;
    if (rate == 0) {
        if (pipeline_) pipeline_->pause();
        timer_.stop();
        rate_ = 0;
        if (changed) emit rateChanged();
        setStatus(TimeControlStatus::Paused);
        notifyObservers(true);
        return;
    }
    // A failed item cannot be played, though the pause above still applies to it.
    if (item_ && item_->status() == PlayerItem::Status::Failed) return;
    rate_ = rate;
    immediate_ = immediately;
    if (changed) emit rateChanged();
    AVRational q = av_d2q(rate, 1000);
    // The pipeline is rebuilt only when the rounded fraction differs, so rates of 1.0 and 1.0001
    // (both 1/1) share one pipeline.
    const bool rateMatches =
        pipeline_ && pipeline_->config().rateNum == q.num && pipeline_->config().rateDen == q.den;
    if (item_ && !rateMatches) {
        // Rendering at another rate starts from here.
        rebuild(currentTime());
        return;
    }
    if (!pipeline_) {
        setStatus(TimeControlStatus::WaitingToPlayAtSpecifiedRate);
        return;
    }
    // Without immediately, play resumes at once only if the pipeline is already playing; otherwise
    // checkClock waits for it to be primed.
    if (immediately || pipeline_->isPlaying()) {
        startPlaying();
    } else {
        setStatus(TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    }
    timer_.start();
}

void Player::startPlaying() {
    if (!pipeline_) return;
    // When the output refuses to start, the player swaps in the null output and rebuilds at the
    // same time, so playback goes on without sound.
    if (!pipeline_->play()) {
        diagnostics::warn("sound output refused to start (" +
                          (output_ ? output_->errorText().toStdString() : std::string("none")) +
                          "); playing without sound");
        const MediaTime at = currentTime();
        retire();
        output_ = SoundOutput::createNull();
        rebuild(at);
        return;
    }
    setStatus(TimeControlStatus::Playing);
    timer_.start();
    notifyObservers(true);
}

void Player::setStatus(TimeControlStatus status) {
    if (status == status_) return;
    status_ = status;
    emit timeControlStatusChanged();
}

void Player::checkClock() {
    if (!pipeline_ || rate_ == 0) return;
    // While waiting, the item must be ready and the pipeline primed before play starts; nothing
    // else is checked on such a tick.
    if (status_ == TimeControlStatus::WaitingToPlayAtSpecifiedRate) {
        if (item_ && item_->status() == PlayerItem::Status::ReadyToPlay && pipeline_->isPrimed())
            startPlaying();
        return;
    }
    if (pipeline_->reachedEnd()) {
        finishAtEnd();
        return;
    }
    notifyObservers(false);
}

// The end pauses as a rate of 0 does, but always emits rateChanged, and then tells the item it
// played to its end.
void Player::finishAtEnd() {
    pipeline_->pause();
    timer_.stop();
    rate_ = 0;
    emit rateChanged();
    setStatus(TimeControlStatus::Paused);
    notifyObservers(true);
    if (item_) emit item_->didPlayToEndTime();
}

void Player::notifyObservers(bool force) {
    if (observers_.empty() || !item_) return;
    const MediaTime t = currentTime();
    std::vector<TimeObserverToken> due;
    for (auto& [token, o] : observers_) {
        // An observer fires when the time enters another multiple of its interval, and the 1e-9
        // keeps an exact multiple from rounding down. Example: with an interval of 0.5 s, a time
        // of 1.2 s is slot 2, and the next firing is at 1.5 s (slot 3). A forced call also fires
        // when the time differs from the one last reported.
        const int64_t slot =
            static_cast<int64_t>(std::floor(t.seconds() / o.interval.seconds() + 1e-9));
        if (slot != o.lastSlot || (force && !(o.lastTime == t))) due.push_back(token);
        o.lastSlot = slot;
    }
    for (TimeObserverToken token : due) {
        // An observer may remove itself or others.
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        it->second.lastTime = t;
        // The callback is copied before the call, as it may erase its own entry while it runs.
        TimeObserver callback = it->second.callback;
        callback(t);
    }
}

MediaTime Player::currentTime() const {
    if (pipeline_) return pipeline_->currentTime();
    return item_ ? item_->position_ : MediaTime::zero();
}

void Player::seekToTime(const MediaTime& time, std::function<void(bool)> completion) {
    seekToTime(time, MediaTime::zero(), MediaTime::zero(), std::move(completion));
}

void Player::seekToTime(const MediaTime& time, const MediaTime& toleranceBefore,
                        const MediaTime& toleranceAfter, std::function<void(bool)> completion) {
    // A new seek ends any earlier pending one with false.
    cancelPendingSeeks();
    if (!item_ || !time.isNumeric() || item_->status() == PlayerItem::Status::Failed) {
        // The completion is posted rather than called, so it never runs inside seekToTime.
        if (completion) QTimer::singleShot(0, this, [c = std::move(completion)] { c(false); });
        return;
    }
    // The tolerances become the earliest and latest start allowed. Example: seeking to 10 s with 2
    // s before and infinite after gives 8 s and the duration. A before tolerance of 12 s is held
    // at 0.
    const MediaTime at = std::clamp(time, MediaTime::zero(), item_->duration());
    // An invalid or negative tolerance is taken as none.
    auto window = [&](const MediaTime& tolerance, const MediaTime& unbounded, bool earlier) {
        if (tolerance.isPositiveInfinity()) return unbounded;
        if (!tolerance.isNumeric() || tolerance.value <= 0) return at;
        return earlier ? max(unbounded, at - tolerance) : min(unbounded, at + tolerance);
    };
    rebuild(at, window(toleranceBefore, MediaTime::zero(), true),
            window(toleranceAfter, item_->duration(), false));
    // The seek is tied to the pipeline just built, and that pipeline's firstFrameShown or started
    // event completes it.
    pendingSeeks_.push_back({serial_, std::move(completion)});
    notifyObservers(true);
}

void Player::cancelPendingSeeks() {
    auto seeks = std::move(pendingSeeks_);
    pendingSeeks_.clear();
    for (auto& s : seeks)
        if (s.completion) QTimer::singleShot(0, this, [c = std::move(s.completion)] { c(false); });
}

Player::TimeObserverToken Player::addPeriodicTimeObserver(const MediaTime& interval,
                                                          TimeObserver observer) {
    // Returns 0, adding nothing, for an interval that is not a positive number or for an empty
    // callback.
    if (!interval.isNumeric() || interval.value <= 0 || !observer) return 0;
    const TimeObserverToken token = nextToken_++;
    // A lastSlot of -1 makes the first check fire whatever the time.
    observers_[token] = Observer{interval, std::move(observer), -1, MediaTime::invalid()};
    return token;
}

void Player::removeTimeObserver(TimeObserverToken token) {
    observers_.erase(token);
}

void Player::itemEndChanged(PlayerItem* item) {
    if (item != item_.get() || !pipeline_) return;
    // An end change reaches the running pipeline without a rebuild, while a rendering change
    // rebuilds from the current time.
    pipeline_->setEnd(item->effectiveEndTime());
}

void Player::itemRenderingChanged(PlayerItem* item) {
    if (item != item_.get() || !pipeline_) return;
    rebuild(currentTime());
}

}  // namespace brindle
