#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSpinBox>

#include "BLPlayerCropView.h"
#include "BLPlayerTopView.h"
#include "BLVideoRootViewController.h"

namespace brindle {

// Region Clipper: keeps the part of one movie's picture inside a frame the
// user drags over the preview (or types in picture pixels), over the selected
// time. The region is taken on the picture as shown, upright.
class BLRegionCropper : public BLVideoRootViewController {
    Q_OBJECT
  public:
    using BLVideoRootViewController::BLVideoRootViewController;
    ~BLRegionCropper() override;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::RegionClipper; }

    BLPlayerTopView* playContainerView() const { return playContainerView_; }
    BLPlayerCropView* cropView() const;

    void loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion = {}) override;

    // The frame in whole picture pixels from the top-left corner, as
    // brindle-cli's crop takes it; the whole picture until a frame is laid.
    QRect pictureRegion() const;
    // What the engine crops to (upright pixels, bottom-left origin); the
    // zero rectangle while the player has no item.
    QRectF cropArea();

  protected:
    BLRootView* createToolView() override;
    void loadView() override;
    bool videoRecord(const SoundSettings& sound, BLUnitPars& record, BLError* error) override;

  private:
    QSizeF pictureSize() const;
    void watchItemReady();
    void showRegion();
    void regionTyped();

    QPointer<BLPlayerTopView> playContainerView_;
    QPointer<QSpinBox> xBox_, yBox_, wBox_, hBox_;
    QMetaObject::Connection readyWatch_;
};

}  // namespace brindle
