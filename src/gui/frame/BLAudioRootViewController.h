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
    // `destination`, as brindle-cli runs it: a destination that is a source
    // is refused before anything is written; "temp.wav" lives in a folder of
    // the job's own in the application's data folder (named after
    // `workPrefix`), gone before the job counts as ended; the framework's stop
    // flag is the job's in every stage. `run` gets the filled job on the
    // engine's pool.
    void runSoundJob(const QUrl& destination, const QString& workPrefix,
                     std::function<void(SoundJob)> run);
};

}  // namespace brindle
