/*
 * Makes the preview player on the first get(), sets it up through the common root controller and
 * attaches a one-second periodic observer that forwards each time to the holder's callback. The
 * destructor removes that observer and pauses the player. playheadForKey maps a key to a new
 * playhead time, clamped to the item.
 */
#include "PreviewPlayer.h"

#include "BLCommonRootViewController.h"

namespace brindle {

PreviewPlayer::PreviewPlayer(std::function<void(const MediaTime&)> tick) : tick_(std::move(tick)) {}

PreviewPlayer::~PreviewPlayer() {
    if (!player_) return;
    // The observer's callback captures this, so it is removed before the callback and the player
    // are destroyed.
    player_->removeTimeObserver(observer_);
    player_->pause();
}

BLPlayer* PreviewPlayer::get() {
    if (!player_) {
        player_ = std::make_unique<BLPlayer>();
        BLCommonRootViewController::setUpPlayer(*player_);
        observer_ = player_->addPeriodicTimeObserver(
            MediaTime(600, 600), [this](const MediaTime& time) { tick_(time); });
    }
    return player_.get();
}

std::optional<MediaTime> playheadForKey(int key, Qt::KeyboardModifiers modifiers, MediaTime now,
                                        const MediaTime& length, const MediaTime& step) {
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool shift = modifiers == Qt::ShiftModifier;
    // Only no modifier, or Shift together with an arrow, is handled; e.g. Shift+Home or Ctrl+Left
    // gives nothing.
    if (modifiers != Qt::NoModifier && !(shift && arrow)) return std::nullopt;
    MediaTime to;
    if (key == Qt::Key_Home) {
        to = MediaTime::zero();
    } else if (key == Qt::Key_End) {
        to = length;
    } else if (arrow) {
        // A non-numeric current time counts as zero, so an arrow then moves from the start.
        if (!now.isNumeric()) now = MediaTime::zero();
        const MediaTime by = shift ? MediaTime(1, 1) : step;
        to = key == Qt::Key_Left ? now - by : now + by;
    } else {
        return std::nullopt;
    }
    // E.g. now at 0.5 s with Shift+Left gives -0.5 s, which is clamped to 0; a result past
    // `length` becomes `length`.
    if (to < MediaTime::zero()) to = MediaTime::zero();
    if (to > length) to = length;
    return to;
}

}  // namespace brindle
