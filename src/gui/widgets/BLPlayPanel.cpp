/*
 * Plays one item's selected part in a loop and lets the user reshape it. loadItem hands the item's
 * range to the range slider, swaps the player's item and seeks to the part's start. Each later
 * slider change goes through sliderViewRangeChanged, which pauses, re-applies the range, writes it
 * back into the item's cutRange and schedules a single resume. The player, made on first use,
 * reports its time periodically into setCurrentTime, which refreshes the Current label and the
 * position bar. done stops a pending resume and playback before the dialog closes.
 */
#include "BLPlayPanel.h"

#include <QSlider>

#include <algorithm>
#include <cmath>

#include "BLAudioAdvancedPlayer.h"
#include "PlayerItem.h"
#include "PlayerView.h"
#include "TimeText.h"
#include "TimerSource.h"
#include "ui_BLPlayPanel.h"

namespace brindle {

namespace {

// The handle value that means the start was moved: applyRange seeks to the part's start for it and
// to the part's end for any other value.
constexpr int kStartHandle = 16;
constexpr int kPositionSteps = 1000;  // the position bar's grid over the part
constexpr int kResumeMs = 1000;

QString labelText(const QString& caption, double seconds) {
    return QStringLiteral("%1 %2").arg(caption, timeText(seconds));
}

}  // namespace

BLPlayPanel::BLPlayPanel(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::BLPlayPanel>()),
      resumeTimer_(TimerSource::current().createTimer()) {
    ui_->setupUi(this);
    ui_->sliderView->setDelegete(this);
    ui_->defaultPlayView->setControlsStyle(PlayerView::ControlsStyle::None);
    // Calling player() here creates the player before anything else uses it.
    ui_->defaultPlayView->setPlayer(player());
    ui_->positionBar->setRange(0, kPositionSteps);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::close);

    resumeTimer_->setSingleShot(true);
    resumeTimer_->onTimeout = [this] { resume(); };

    connect(this, &BLPlayPanel::startChanged, this, [this] { ui_->startLabel->setText(start()); });
    connect(this, &BLPlayPanel::endChanged, this, [this] { ui_->endLabel->setText(end()); });
    connect(this, &BLPlayPanel::durationChanged, this,
            [this] { ui_->durationLabel->setText(duration()); });
    connect(this, &BLPlayPanel::currentChanged, this,
            [this] { ui_->currentLabel->setText(current()); });
    connect(this, &BLPlayPanel::progressChanged, this, [this] {
        // Progress is clamped into the part and put on the 1000-step grid, so 0.25 becomes step
        // 250.
        if (ui_->positionBar->isSliderDown()) return;
        ui_->positionBar->setValue(
            int(std::lround(std::clamp(progress_, 0.0, 1.0) * kPositionSteps)));
    });
    // The position bar: while it is held, playback ticks leave it alone.
    connect(ui_->positionBar, &QSlider::sliderPressed, this, [this] { isSliderSeek_ = true; });
    connect(ui_->positionBar, &QSlider::sliderMoved, this, &BLPlayPanel::seekFromPositionBar);
    connect(ui_->positionBar, &QSlider::sliderReleased, this, [this] { isSliderSeek_ = false; });

    announceLabels();
    emit currentChanged();  // the "Current:" label shows 0 before the first tick
    setPlayAudio(false);
}

BLPlayPanel::~BLPlayPanel() {
    // The picture view lets go of the player before the player goes.
    ui_->defaultPlayView->setPlayer(nullptr);
}

BLSliderView* BLPlayPanel::sliderView() const {
    return ui_->sliderView;
}
PlayerView* BLPlayPanel::defaultPlayView() const {
    return ui_->defaultPlayView;
}
BLAudioAdvancedPlayer* BLPlayPanel::audioPlayView() const {
    return ui_->audioPlayView;
}

BLPlayer* BLPlayPanel::player() {
    if (!player_) {
        player_ = std::make_unique<BLPlayer>();
        player_->addPeriodicTimeObserver(MediaTime(60, 60),
                                         [this](const MediaTime& t) { setCurrentTime(t); });
    }
    return player_.get();
}

QString BLPlayPanel::start() const {
    return labelText(tr("Start:"), status_.start);
}
QString BLPlayPanel::end() const {
    return labelText(tr("End:"), status_.end);
}
QString BLPlayPanel::duration() const {
    return QStringLiteral("%1 %2").arg(tr("Duration:"), spanText(status_.start, status_.end));
}
QString BLPlayPanel::current() const {
    return labelText(tr("Current:"), currentTime_ ? currentTime_->seconds() : 0.0);
}

void BLPlayPanel::setPlayAudio(bool on) {
    isPlayAudio_ = on;
    ui_->audioPlayView->setVisible(on);
    ui_->defaultPlayView->setVisible(!on);
    // The bars move only while a sound plays in them.
    if (on && isVisible())
        ui_->audioPlayView->resume();
    else
        ui_->audioPlayView->park();
}

void BLPlayPanel::announceLabels() {
    emit startChanged();
    emit endChanged();
    emit durationChanged();
}

void BLPlayPanel::setCurrentTime(std::optional<MediaTime> time) {
    currentTime_ = time;
    emit currentChanged();
    refreshProgress();
}

void BLPlayPanel::refreshProgress() {
    // While the bar is held, its position belongs to the user, so no progress is taken from the
    // player.
    if (isSliderSeek_) return;
    // Progress is the time's share of the part: 15 s into a part that starts at 10 s and lasts 20
    // s gives 0.25. A time before the start gives a negative value, which the bar clamps to 0.
    const double length = playRange_.duration.seconds();
    const double at = currentTime_ ? currentTime_->seconds() : 0.0;
    // A part of no length has no position within it.
    const double p =
        length > 0 && std::isfinite(at) ? (at - playRange_.start.seconds()) / length : 0;
    progress_ = std::isfinite(p) ? p : 0;
    emit progressChanged();
}

void BLPlayPanel::connectItemEnd() {
    // Drops the previous item's connection, so an old item's end no longer loops.
    disconnect(itemEnd_);
    const auto& item = player()->currentItem();
    if (!item) return;
    // The part plays in a loop: from its end back to its start.
    itemEnd_ = connect(item.get(), &PlayerItem::didPlayToEndTime, this, [this] {
        player()->seekToTime(playRange_.start);
        player()->play();
    });
}

void BLPlayPanel::loadItem(const QUrl& url, std::shared_ptr<BLModel> item) {
    model_ = std::move(item);
    // A null item clears the model and leaves the player as it was.
    if (!model_) return;
    ui_->sliderView->setRange(model_->cutRange);
    ui_->sliderView->setDuration(model_->duration);
    ui_->sliderView->update();
    // The item's file, opened once already: its asset serves the new item.
    player()->replaceCurrentItem(model_->asset ? PlayerItem::create(model_->asset)
                                               : PlayerItem::create(url));
    connectItemEnd();
    applyRange(model_->cutRange, kStartHandle);
    // applyRange has just paused the player, so this starts playback again.
    if (player()->rate() == 0) player()->play();
    if (isPlayAudio_) ui_->audioPlayView->resume();
}

void BLPlayPanel::applyRange(std::optional<TimeRange> range, int movedHandle) {
    // A given range also updates the Start, End and Duration text. With no range, the whole item
    // from 0 to its duration plays. With neither a range nor a model, the previous part stays.
    if (range) {
        playRange_ = *range;
        status_ = {range->start.seconds(), range->end().seconds()};
        announceLabels();
    } else if (model_) {
        playRange_ = TimeRange(MediaTime::zero(), MediaTime::fromSeconds(model_->duration));
    }
    if (player()->rate() != 0) player()->pause();
    const auto& item = player()->currentItem();
    // Without an item there is nothing to bound or seek.
    if (!item) return;
    item->setForwardPlaybackEndTime(playRange_.end());
    // Seeking to the handle that moved shows the frame at the edge being adjusted.
    const MediaTime to = movedHandle == kStartHandle ? playRange_.start : playRange_.end();
    player()->seekToTime(to);
    setCurrentTime(to);
}

void BLPlayPanel::sliderViewRangeChanged(const TimeRange& range, int selectFlag) {
    if (player()->rate() != 0) player()->pause();
    applyRange(range, selectFlag);
    // The item's cutRange follows every move, so the change is kept even if the panel closes
    // before playback resumes.
    if (model_) model_->cutRange = playRange_;
    // A burst of moves resumes once, a second after the first still pending.
    if (!resumeTimer_->isActive()) resumeTimer_->start(kResumeMs);
}

bool BLPlayPanel::isResumePending() const {
    return resumeTimer_->isActive();
}

void BLPlayPanel::resume() {
    resumeTimer_->stop();
    if (player()->rate() == 0) player()->play();
}

void BLPlayPanel::seekFromPositionBar(int value) {
    const double length = playRange_.duration.seconds();
    // A part without a positive length has no bar positions.
    if (!(length > 0)) return;
    // Step 250 of 1000, in a part that starts at 10 s and lasts 20 s, seeks to 15 s.
    const double at = playRange_.start.seconds() + length * value / double(kPositionSteps);
    player()->seekToTime(MediaTime::fromSeconds(at));
    setCurrentTime(MediaTime::fromSeconds(at));
}

void BLPlayPanel::done(int result) {
    // Stopping the timer keeps a pending resume from restarting playback after the dialog closes;
    // player_ is checked so that closing never creates a player.
    resumeTimer_->stop();
    if (player_) player_->pause();
    ui_->audioPlayView->park();
    QDialog::done(result);
}

}  // namespace brindle
