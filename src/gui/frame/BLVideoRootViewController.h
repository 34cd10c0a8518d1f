#pragma once

#include <QPointer>

#include "BLRootViewController.h"
#include "VideoRecipes.h"

namespace brindle {

class BLSoundSettingPanel;

// A movie tool: the preview in a player view; Save first asks for the sound
// (mute, a background sound) in a sheet, then exports the selection.
class BLVideoRootViewController : public BLRootViewController {
    Q_OBJECT
  public:
    using BLRootViewController::BLRootViewController;
    ~BLVideoRootViewController() override;

    BLSoundSettingPanel* sound_setting_panel();
    void performSave() override;

  protected:
    // The record Save hands the engine for `sound`; false with `error` to
    // alert instead. The trimmer's record unless a tool has its own.
    virtual bool videoRecord(const SoundSettings& sound, BLUnitPars& record, BLError* error);

  private:
    QPointer<BLSoundSettingPanel> soundPanel_;
};

}  // namespace brindle
