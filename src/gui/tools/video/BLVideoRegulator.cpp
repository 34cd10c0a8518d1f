/*
 * Previews and saves the movie at a chosen speed. Slider moves update speed_ and its text at once,
 * and a debounced rebuildPreview swaps the player onto a time-scaled composition whose times are
 * the movie's divided by the speed. current_asset_ records whether the movie or that composition
 * is playing, and playerTick, playSelection and itemReachedEnd convert between the two timelines
 * accordingly. isToEndTime_ freezes the shown time after playback ends until playing starts again.
 * videoRecord builds the saved record at speed_.
 */
#include "BLVideoRegulator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

#include "BLAudioRootViewController.h"
#include "BLContentFlagView.h"
#include "BLRootView.h"
#include "BLUnitKit.h"
#include "PlayerItem.h"
#include "SpeedScale.h"
#include "ui_BLVideoRegulator.h"

namespace brindle {

// The text starts at 1.0 so it matches speed_.
BLVideoRegulator::BLVideoRegulator(QObject* parent)
    : BLVideoRootViewController(parent), speed_str_(speed_scale::speedText(1.0)) {}

BLVideoRegulator::~BLVideoRegulator() = default;

BLRootView* BLVideoRegulator::createToolView() {
    return toolViewFrom<Ui::BLVideoRegulator>();
}

void BLVideoRegulator::loadView() {
    BLVideoRootViewController::loadView();
    BLRootView* root = view();
    if (PlayerView* pv = videoPlayView()) pv->setControlsStyle(PlayerView::ControlsStyle::None);
    // The frame keeps playback started from the view's own controls inside the
    // selection in the movie's time; this view has no controls, and the
    // preview runs on the scaled timeline.
    disconnect(player(), &Player::rateChanged, this, nullptr);
    speedSlider_ = root->findChild<BLCustomSliderView*>(QStringLiteral("speedSlider"));
    if (speedSlider_) {
        // kSliderStart is the slider's 1.0X position.
        speedSlider_->setValue(kSliderStart);
        speedSlider_->setDelegete(this);
    }
    if (auto* label = root->findChild<QLabel*>(QStringLiteral("speedLabel"))) {
        // The label is the connection's context, so the refresh ends with the label.
        auto refresh = [this, label] { label->setText(speed_str_); };
        connect(this, &BLVideoRegulator::speed_strChanged, label, refresh);
        refresh();
    }
    bindPlayButton();
}

// Any playing state clears the end flag so ticks move the shown time again.
void BLVideoRegulator::showPlayState() {
    if (player()->timeControlStatus() == Player::TimeControlStatus::Playing) isToEndTime_ = false;
    BLVideoRootViewController::showPlayState();
}

// speed_ is always stored; the signal fires only when the text differs, so speeds that print alike
// emit nothing.
void BLVideoRegulator::setSpeed(double speed) {
    speed_ = speed;
    const QString text = speed_scale::speedText(speed);
    if (text == speed_str_) return;
    speed_str_ = text;
    emit speed_strChanged();
}

void BLVideoRegulator::customSliderSpeedChanged(double speedFactor) {
    setSpeed(speed_scale::truncatedSpeed(speedFactor));
    // A burst of moves rebuilds the preview once, after the last.
    trackOperation_.schedule([this] { rebuildPreview(speed_); });
}

bool BLVideoRegulator::previewIsScaled() const {
    return model() && current_asset_ && current_asset_ != model()->asset;
}

// Movie time to preview time: at speed 2, movie second 10 is preview second 5.
MediaTime BLVideoRegulator::scaled(const MediaTime& time) const {
    return MediaTime::fromSeconds(time.seconds() / speed_);
}

// The end handler is hooked before the swap and ignores items that are no longer current.
void BLVideoRegulator::playItem(std::shared_ptr<PlayerItem> item) {
    PlayerItem* raw = item.get();
    connect(raw, &PlayerItem::didPlayToEndTime, this, [this, raw] { itemReachedEnd(raw); });
    player()->replaceCurrentItem(std::move(item));
}

void BLVideoRegulator::rebuildPreview(double speed) {
    // The negated comparison also rejects NaN speeds.
    if (!model() || !(speed > 0)) return;
    BLError error;
    auto preview = video_recipes::speedPreview(model()->asset, model()->cutRange, speed, &error);
    // A movie that cannot be laid out keeps the preview it has.
    if (!preview) return;
    current_asset_ = preview->composition;
    auto item = PlayerItem::create(current_asset_);
    item->setAudioTimePitchAlgorithm(preview->pitch);
    // Playback stops at the selection's end on the scaled timeline.
    item->setForwardPlaybackEndTime(preview->selection.end());
    // Read before the swap, which resets the rate.
    const bool playing = player()->rate() != 0;
    playItem(item);
    player()->seekToTime(preview->selection.start);
    // A preview that was playing carries on from the selection's start.
    if (playing && player()->rate() == 0) player()->play();
    emit previewRebuilt();
}

void BLVideoRegulator::playAction() {
    if (player()->timeControlStatus() == Player::TimeControlStatus::Playing ||
        player()->rate() != 0) {
        player()->pause();
        return;
    }
    playSelection(1.0f);
}

// Three cases: at speed 1 on the movie, bound the end and seek to the start; at another speed
// without a preview, build one, which seeks to the selection's start; on a scaled preview, seek to
// the scaled start, so a selection from 12 s at speed 2 starts at 6 s.
void BLVideoRegulator::playSelection(float rate) {
    if (!model()) return;
    isToEndTime_ = false;
    const TimeRange& range = model()->cutRange;
    if (speed_ == 1.0 && !previewIsScaled()) {
        if (auto item = player()->currentItem()) item->setForwardPlaybackEndTime(range.end());
        player()->seekToTime(range.start);
    } else if (!previewIsScaled()) {
        rebuildPreview(speed_);
    } else {
        player()->seekToTime(scaled(range.start));
    }
    player()->playImmediatelyAtRate(rate);
}

// After the end, ticks are ignored so the shown time stays at the selection's end. A preview at 5
// s and speed 2 shows 10 s.
void BLVideoRegulator::playerTick(const MediaTime& time) {
    if (isToEndTime_) return;
    // The scaled preview's time shown in the movie's own time.
    if (previewIsScaled() && time.isNumeric())
        setCurrentTime(MediaTime::fromSeconds(time.seconds() * speed_));
    else
        setCurrentTime(time);
}

// Parks at the selection's end on whichever timeline is playing, then freezes the shown time.
void BLVideoRegulator::itemReachedEnd(PlayerItem* item) {
    if (player()->currentItem().get() != item || !model()) return;
    const MediaTime end = model()->cutRange.end();
    player()->seekToTime(previewIsScaled() ? scaled(end) : end);
    isToEndTime_ = true;
}

// Dragging returns to the movie but keeps speed_, so the next play rebuilds the scaled preview.
void BLVideoRegulator::selectionChanged(const TimeRange& range, int handle) {
    if (player()->rate() != 0) player()->pause();
    if (model()) {
        model()->cutRange = range;
        // The handles are in the movie's time: the movie itself plays again.
        if (current_asset_ != model()->asset) {
            current_asset_ = model()->asset;
            playItem(PlayerItem::create(current_asset_));
        }
    }
    BLVideoRootViewController::selectionChanged(range, handle);
}

// A new movie drops any pending rebuild, resets the speed and slider to 1.0X, and hooks the end
// handler on the item the base loaded.
void BLVideoRegulator::loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion) {
    if (!made) return;
    BLVideoRootViewController::loadMedia(std::move(made), std::move(completion));
    trackOperation_.cancel();
    setSpeed(1.0);
    if (speedSlider_) {
        speedSlider_->setValue(kSliderStart);
        speedSlider_->update();
    }
    current_asset_ = model()->asset;
    isToEndTime_ = false;
    if (auto item = player()->currentItem()) {
        PlayerItem* raw = item.get();
        connect(raw, &PlayerItem::didPlayToEndTime, this, [this, raw] { itemReachedEnd(raw); });
    }
}

// The export-failed error passes through as it is; any other failure becomes a general operation
// failure carrying its detail.
bool BLVideoRegulator::videoRecord(const SoundSettings& sound, BLUnitPars& record, BLError* error) {
    if (!model()) return false;
    BLError failure;
    if (video_recipes::speedRecord(*model(), speed_, sound, record, &failure)) return true;
    // The movie could not be laid into a composition: the general failure.
    if (error)
        *error = failure.code == BLUnitKit::exportFailedError().code
                     ? failure
                     : BLError::operationFailed(failure.detail);
    return false;
}

}  // namespace brindle
