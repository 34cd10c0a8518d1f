#pragma once

#include "BLAudioRootViewController.h"
#include "TrimPartsTool.h"

namespace brindle {

// Audio Trimmer: the part of a sound chosen on its waveform, or the parts
// kept in its list (joined or one file each), saved through the common save
// route with the trimmer's record.
class BLAudioTrimmer : public TrimPartsTool<BLAudioRootViewController> {
    Q_OBJECT
  public:
    using TrimPartsTool::TrimPartsTool;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::AudioTrimmer; }

  protected:
    BLRootView* createToolView() override;
    BLUnitPars audioRecord() override;
};

}  // namespace brindle
