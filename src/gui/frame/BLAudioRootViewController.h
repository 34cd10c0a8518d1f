#pragma once

#include <functional>

#include "BLRootViewController.h"
#include "SoundJobs.h"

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
    // Runs one of the engine's sound jobs over the loaded selection into
    // `destination`, as brindle-cli runs it, through the frame's `run`: `make`
    // turns the filled record (asset, selection, destination, work folder)
    // into the job. "temp.wav" lives in a folder of the job's own in the work
    // folder (named after `workPrefix`), gone before the job counts as ended.
    void runSoundJob(const QUrl& destination, const QString& workPrefix,
                     const std::function<std::shared_ptr<Job>(SoundJob)>& make);
};

}  // namespace brindle
