#pragma once

#include "BLVideoRootViewController.h"
#include "TrimPartsTool.h"

namespace brindle {

// Video Trimmer: saves the selected part of one movie, or the parts kept in
// its list (joined or one file each), with its own sound, muted, or over a
// background sound, at the size the export options give. Everything but its
// view, identifier and parts is the movie frame's.
class BLVideoCropper : public TrimPartsTool<BLVideoRootViewController> {
    Q_OBJECT
  public:
    using TrimPartsTool::TrimPartsTool;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::VideoTrimmer; }

  protected:
    BLRootView* createToolView() override;
};

}  // namespace brindle
