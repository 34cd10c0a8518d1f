/*
 * Answers the item's questions from its asset, giving zero or empty answers when there is none,
 * and keeps its playback settings. Each setter stores the value, then tells the attached player,
 * if any, so it can react. Time reads and seeks go to that player only while this item is its
 * current one; otherwise the item works on its own remembered position.
 */
#include "PlayerItem.h"

#include <QTimer>

#include "Player.h"

namespace brindle {

PlayerItem::PlayerItem(std::shared_ptr<const Asset> asset) : asset_(std::move(asset)) {}
PlayerItem::~PlayerItem() = default;

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<const Asset> asset) {
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

std::shared_ptr<PlayerItem> PlayerItem::create(const QUrl& url) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    return create(FileAsset::open(path.toStdString()));
}

MediaTime PlayerItem::duration() const {
    return asset_ ? asset_->duration() : MediaTime::zero();
}

QSizeF PlayerItem::presentationSize() const {
    if (!asset_) return {};
    // A composition's render size wins; an empty one falls back to the first video track's size.
    if (composition_ && !composition_->renderSize.isEmpty()) return composition_->renderSize;
    const auto video = asset_->tracksWithMediaType(MediaType::Video);
    return video.empty() ? QSizeF() : video.front().presentationSize();
}

bool PlayerItem::hasSound() const {
    return asset_ && !asset_->tracksWithMediaType(MediaType::Audio).empty();
}

void PlayerItem::setStatus(Status status, std::optional<BLError> error) {
    // A repeated status emits nothing and keeps the stored error as it was.
    if (status == status_) return;
    status_ = status;
    error_ = std::move(error);
    emit statusChanged();
}

void PlayerItem::setForwardPlaybackEndTime(const MediaTime& time) {
    forwardEnd_ = time;
    if (player_) player_->itemEndChanged(this);
}

MediaTime PlayerItem::effectiveEndTime() const {
    const MediaTime d = duration();
    // Invalid means the whole item; otherwise the end is clamped, so 12s on a 10s item gives 10s
    // and a negative end gives zero.
    if (!forwardEnd_.isNumeric()) return d;
    return std::clamp(forwardEnd_, MediaTime::zero(), d);
}

void PlayerItem::setAudioTimePitchAlgorithm(TimePitchAlgorithm algorithm) {
    if (algorithm == algorithm_) return;
    algorithm_ = algorithm;
    if (player_) player_->itemRenderingChanged(this);
}

void PlayerItem::setVideoComposition(std::optional<VideoComposition> composition) {
    composition_ = std::move(composition);
    if (player_) player_->itemRenderingChanged(this);
}

MediaTime PlayerItem::currentTime() const {
    // The player may have moved on to another item; then the remembered position answers.
    if (player_ && player_->currentItem().get() == this) return player_->currentTime();
    return position_;
}

void PlayerItem::seekToTime(const MediaTime& time, const MediaTime& toleranceBefore,
                            const MediaTime& toleranceAfter, std::function<void(bool)> completion) {
    if (player_ && player_->currentItem().get() == this) {
        player_->seekToTime(time, toleranceBefore, toleranceAfter, std::move(completion));
        return;
    }
    // A non-numeric time leaves the position alone; the completion is queued so it runs after this
    // call returns, always with false.
    if (time.isNumeric()) position_ = std::clamp(time, MediaTime::zero(), duration());
    if (completion) QTimer::singleShot(0, this, [c = std::move(completion)] { c(false); });
}

}  // namespace brindle
