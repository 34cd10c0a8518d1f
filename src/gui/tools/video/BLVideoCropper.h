#pragma once

#include "BLVideoRootViewController.h"

namespace brindle {

// Video Trimmer: saves the selected part of one movie, with its own sound,
// muted, or over a background sound, at the size the export options give.
// Everything but its view and identifier is the movie frame's.
class BLVideoCropper : public BLVideoRootViewController {
    Q_OBJECT
  public:
    using BLVideoRootViewController::BLVideoRootViewController;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::VideoTrimmer; }

  protected:
    BLRootView* createToolView() override;
};

}  // namespace brindle
