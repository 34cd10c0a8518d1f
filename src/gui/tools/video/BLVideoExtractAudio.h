#pragma once

#include "BLVideoRootViewController.h"

namespace brindle {

// Audio Extractor: saves the sound of the selected part of one movie as an
// m4a file. No sound sheet: a movie without usable sound is told so on its
// window before any panel opens.
class BLVideoExtractAudio : public BLVideoRootViewController {
    Q_OBJECT
  public:
    using BLVideoRootViewController::BLVideoRootViewController;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::AudioExtractor; }
    void performSave() override;

  protected:
    BLRootView* createToolView() override;
};

}  // namespace brindle
