#pragma once

#include "BLRootViewController.h"

namespace brindle {

// A sound tool: the waveform preview, a play/stop button, and Save exporting
// the selection as sound.
class BLAudioRootViewController : public BLRootViewController {
    Q_OBJECT
  public:
    using BLRootViewController::BLRootViewController;

    QAbstractButton* controlBtn() const { return controlBtn_; }
    void performSave() override;

  public slots:
    void playAction();

  protected:
    void loadView() override;
    // The record Save hands the engine: the selected part of the sound.
    virtual BLUnitPars audioRecord();

  private:
    void showPlayState();

    QPointer<QAbstractButton> controlBtn_;
};

// The play/stop pictures of the tools' play buttons.
QIcon playStateIcon(bool playing);

}  // namespace brindle
