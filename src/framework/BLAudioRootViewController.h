#pragma once

#include "BLRootViewController.h"

namespace brindle {

// A sound tool: the waveform preview, a play/stop button, and Save exporting
// the selection as sound.
class BLAudioRootViewController : public BLRootViewController {
    Q_OBJECT
  public:
    using BLRootViewController::BLRootViewController;

    void performSave() override;

  protected:
    void loadView() override;
    // The record Save hands the engine: the selected part of the sound.
    virtual BLUnitPars audioRecord();
};

}  // namespace brindle
