/*
 * Implements the video tool's Save. performSave resets the single, lazily made sound panel and
 * shows it as a sheet over the window. On Continue, videoRecord builds the engine record from the
 * panel's answers, and the model's asset is saved with it.
 */
#include "BLVideoRootViewController.h"

#include "BLRootView.h"
#include "BLSoundSettingPanel.h"
#include "Dialogs.h"

namespace brindle {

BLVideoRootViewController::~BLVideoRootViewController() {
    // The panel has no parent until it is first shown as a sheet, so the controller deletes it; if
    // the panel is already gone, the QPointer is null and the delete does nothing.
    delete soundPanel_.data();
}

BLSoundSettingPanel* BLVideoRootViewController::sound_setting_panel() {
    if (!soundPanel_) soundPanel_ = new BLSoundSettingPanel;
    return soundPanel_;
}

bool BLVideoRootViewController::videoRecord(const SoundSettings& sound, BLUnitPars& record,
                                            BLError*) {
    record = video_recipes::trimmerRecord(*model(), sound);
    return true;
}

void BLVideoRootViewController::performSave() {
    if (!model()) return;
    BLSoundSettingPanel* panel = sound_setting_panel();
    // Reset before every save, so answers from an earlier save never carry over.
    panel->reset();
    QWidget* w = window();
    if (!w) return;
    QPointer<BLVideoRootViewController> self(this);
    panel->beginSheet(w, [self, panel](int code) {
        // Any code but Continue, a destroyed controller or a model gone meanwhile ends without
        // saving.
        if (!self || code != BLSoundSettingPanel::ContinueCode || !self->model()) return;
        const SoundSettings sound{panel->ismute(), panel->url()};
        BLUnitPars record;
        BLError error;
        if (!self->videoRecord(sound, record, &error)) {
            Dialogs::current().alert(self->window(), error, AlertStyle::Sheet);
            return;
        }
        self->saveWithParameters(self->model()->asset, record, false);
    });
}

}  // namespace brindle
