/*
 * Ties a crop frame on the preview to four spin boxes that hold the same region in whole picture
 * pixels from the top-left corner. Edits flow both ways: the overlay's cropRectChanged refreshes
 * the boxes through showRegion, and a typed box value goes back to the overlay through
 * regionTyped. Loading a movie arms a watch on the player's item that, once the item is ready to
 * play, sends the frame back to the whole picture. pictureRegion rounds the overlay's frame to
 * pixels, and cropArea and videoRecord turn that rectangle into the engine's crop area.
 */
#include "BLRegionCropper.h"

#include <algorithm>
#include <cmath>

#include "BLAudioRootViewController.h"
#include "BLPlayerCropView.h"
#include "BLPlayerTopView.h"
#include "BLRootView.h"
#include "BLUnitKit.h"
#include "ui_BLRegionCropper.h"

namespace brindle {

// Drops a readiness watch that is still armed; its lambda captures this.
BLRegionCropper::~BLRegionCropper() {
    disconnect(readyWatch_);
}

BLRootView* BLRegionCropper::createToolView() {
    return toolViewFrom<Ui::BLRegionCropper>();
}

// Null until loadView has found the stage; otherwise asking for the overlay creates it on first
// use, so even this const getter can add it to the stage.
BLPlayerCropView* BLRegionCropper::cropView() const {
    return playContainerView_ ? playContainerView_->cView() : nullptr;
}

void BLRegionCropper::loadView() {
    BLVideoRootViewController::loadView();
    BLRootView* root = view();
    // Looked up by object name; without it cropView stays null, and dragging and typed regions do
    // nothing.
    playContainerView_ = root->findChild<BLPlayerTopView*>(QStringLiteral("playContainerView"));
    // The overlay takes the mouse; the preview has no controls of its own.
    if (videoPlayView()) videoPlayView()->setControlsStyle(PlayerView::ControlsStyle::None);
    if (BLPlayerCropView* overlay = cropView())
        connect(overlay, &BLPlayerCropView::cropRectChanged, this, &BLRegionCropper::showRegion);

    bindPlayButton();

    xBox_ = root->findChild<QSpinBox*>(QStringLiteral("xBox"));
    yBox_ = root->findChild<QSpinBox*>(QStringLiteral("yBox"));
    wBox_ = root->findChild<QSpinBox*>(QStringLiteral("wBox"));
    hBox_ = root->findChild<QSpinBox*>(QStringLiteral("hBox"));
    // Boxes missing from the form are null and simply left out.
    for (QSpinBox* box : {xBox_.data(), yBox_.data(), wBox_.data(), hBox_.data()}) {
        if (!box) continue;
        // A typed number counts when it is complete, not at every digit.
        box->setKeyboardTracking(false);
        connect(box, &QSpinBox::valueChanged, this, &BLRegionCropper::regionTyped);
    }
    // First fill of the boxes; they stay disabled until a model is loaded.
    showRegion();
}

// A null model is ignored and the current movie stays.
void BLRegionCropper::loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion) {
    if (!made) return;
    BLVideoRootViewController::loadMedia(std::move(made), std::move(completion));
    // Armed after the base has loaded, because the watch reads the player's new current item.
    watchItemReady();
    showRegion();
}

void BLRegionCropper::watchItemReady() {
    // Only one watch at a time: a newer movie cancels the older one's watch.
    disconnect(readyWatch_);
    const std::shared_ptr<PlayerItem>& item = player()->currentItem();
    if (!item) return;
    PlayerItem* watched = item.get();
    // The raw pointer is only acted on while it is still the player's current item, so a late
    // status from a replaced item never resets the frame.
    auto ready = [this, watched] {
        if (watched->status() != PlayerItem::Status::ReadyToPlay) return;
        // Disconnects after the first ready status, so the frame is reset once per movie.
        disconnect(readyWatch_);
        if (player()->currentItem().get() != watched) return;
        // The overlay then sets the frame to the whole video area as soon as it has one.
        if (BLPlayerCropView* overlay = cropView()) overlay->setNeedReloadCropRect(true);
    };
    if (watched->status() == PlayerItem::Status::ReadyToPlay)
        ready();
    else
        readyWatch_ = connect(watched, &PlayerItem::statusChanged, this, ready);
}

QSizeF BLRegionCropper::pictureSize() const {
    if (!model() || !model()->asset) return {};
    return BLUnitKit::videoSize(*model()->asset);
}

// With a 1920 x 1080 picture and an overlay region of (100.4, 50.6, 400.2, 300), the edges round
// to 100, 51, 501 and 351, giving QRect(100, 51, 401, 300).
QRect BLRegionCropper::pictureRegion() const {
    const QSizeF picture = pictureSize();
    if (picture.isEmpty()) return {};
    const int width = int(std::lround(picture.width()));
    const int height = int(std::lround(picture.height()));
    const QRectF r = cropView() ? cropView()->pictureRegion(picture) : QRectF();
    // No frame yet, such as before a picture shows, means the whole picture, for example QRect(0,
    // 0, 1920, 1080).
    if (r.isEmpty()) return QRect(0, 0, width, height);
    // Edges to whole pixels, so the region never leaves the picture.
    const auto edge = [](double v, int limit) { return std::clamp(int(std::lround(v)), 0, limit); };
    const int x0 = edge(r.left(), width);
    const int y0 = edge(r.top(), height);
    const int x1 = edge(r.right(), width);
    const int y1 = edge(r.bottom(), height);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// The zero rectangle also stands for a region the conversion refuses.
QRectF BLRegionCropper::cropArea() {
    if (!model() || !player()->currentItem()) return {};
    return video_recipes::cropAreaFromTopLeft(*model()->asset, QRectF(pictureRegion()))
        .value_or(QRectF());
}

bool BLRegionCropper::videoRecord(const SoundSettings& sound, BLUnitPars& record, BLError* error) {
    QString why;
    const auto area =
        video_recipes::cropAreaFromTopLeft(*model()->asset, QRectF(pictureRegion()), &why);
    // The conversion's reason goes into the error as a general operation failure; the error may be
    // null.
    if (!area) {
        if (error) *error = BLError::operationFailed(why.toStdString());
        return false;
    }
    record = video_recipes::regionClipperRecord(*model(), *area, sound);
    return true;
}

// Ranges follow the picture: a 1920-pixel-wide picture allows x from 0 to 1919 and width from 1 to
// 1920; without a picture both collapse to a single value.
void BLRegionCropper::showRegion() {
    const QSizeF picture = pictureSize();
    const QRect region = pictureRegion();
    const int width = int(std::lround(picture.width()));
    const int height = int(std::lround(picture.height()));
    const struct {
        QSpinBox* box;
        int minimum, maximum, value;
    } boxes[] = {{xBox_, 0, std::max(0, width - 1), region.x()},
                 {yBox_, 0, std::max(0, height - 1), region.y()},
                 {wBox_, 1, std::max(1, width), region.width()},
                 {hBox_, 1, std::max(1, height), region.height()}};
    for (const auto& b : boxes) {
        if (!b.box) continue;
        // Without the blocker, setRange and setValue would emit valueChanged and re-enter
        // regionTyped.
        const QSignalBlocker quiet(b.box);
        b.box->setRange(b.minimum, b.maximum);
        b.box->setValue(b.value);
        b.box->setEnabled(model() != nullptr);
    }
}

// The overlay may refuse the rectangle (under 18 x 18, or off the video area on an axis), so the
// boxes are always refilled from what it now holds.
void BLRegionCropper::regionTyped() {
    BLPlayerCropView* overlay = cropView();
    if (overlay && model() && xBox_ && yBox_ && wBox_ && hBox_)
        overlay->setPictureRegion(
            QRectF(xBox_->value(), yBox_->value(), wBox_->value(), hBox_->value()), pictureSize());
    // A refused edit shows the frame as it stayed.
    showRegion();
}

}  // namespace brindle
