#pragma once

#include "BLAudioRootViewController.h"

namespace brindle {

// Audio Trimmer: the part of a sound chosen on its waveform, saved as m4a
// through the common save route with the trimmer's record.
class BLAudioTrimmer : public BLAudioRootViewController {
    Q_OBJECT
  public:
    using BLAudioRootViewController::BLAudioRootViewController;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::AudioTrimmer; }

  protected:
    BLRootView* createToolView() override;
    BLUnitPars audioRecord() override;
};

}  // namespace brindle
