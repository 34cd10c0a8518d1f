#pragma once

#include <QPointer>
#include <QUrl>

#include <memory>

#include "BLBool.h"
#include "BLRootViewController.h"
#include "GifPlanPart.h"

namespace brindle {

// Convert to GIF: the selected part of one movie becomes an animated GIF,
// written by the engine's GIF exporter with the export options' scale, frame
// delay and looping.
class BLVideoCoverter : public BLRootViewController {
    Q_OBJECT
  public:
    using BLRootViewController::BLRootViewController;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::ConvertToGif; }
    void performSave() override;
    // The conversion's stop request: the tool's one stop token.
    const std::shared_ptr<BLBool>& ocStop() const { return stopCommand(); }
    // The GIF options' row saying what the conversion makes; made with the
    // export options.
    GifPlanPart* planPart() const { return plan_; }

  protected:
    BLRootView* createToolView() override;

  private:
    void convertTo(const QUrl& url);
    void showPlan();

    QPointer<GifPlanPart> plan_;
};

}  // namespace brindle
