#include "BLAudioGovernor.h"

#include <QCoreApplication>
#include <QLabel>

#include "BLProgressPanel.h"
#include "BLRootView.h"
#include "Dialogs.h"
#include "SaveNames.h"
#include "SpeedScale.h"
#include "ui_BLAudioGovernor.h"

namespace brindle {

BLAudioGovernor::BLAudioGovernor(QObject* parent)
    : BLAudioRootViewController(parent), speed_str_(speed_scale::speedText(1.0)) {}

BLAudioGovernor::~BLAudioGovernor() {
    // A running job reports into this object's members: let it end first.
    finishBeforeQuit();
}

BLRootView* BLAudioGovernor::createToolView() {
    return toolViewFrom<Ui::BLAudioGovernor>();
}

void BLAudioGovernor::loadView() {
    BLAudioRootViewController::loadView();
    speedSlider_ = view()->findChild<BLCustomSliderView*>(QStringLiteral("speedSlider"));
    if (speedSlider_) {
        speedSlider_->setValue(kUnchangedPosition);
        speedSlider_->setDelegete(this);
    }
    if (auto* label = view()->findChild<QLabel*>(QStringLiteral("speedLabel"))) {
        auto refresh = [this, label] { label->setText(speed_str_); };
        connect(this, &BLAudioGovernor::speed_strChanged, label, refresh);
        refresh();
    }
}

void BLAudioGovernor::showSpeed(double kept) {
    _speed = kept;
    speed_str_ = speed_scale::speedText(kept);
    emit speedChanged();
    emit speed_strChanged();
}

void BLAudioGovernor::setSpeed(double value) {
    showSpeed(speed_scale::roundedSpeed(value));
    restartPreview();
}

// The scale's factor becomes the speed; the restart waits for the knob to rest.
void BLAudioGovernor::customSliderSpeedChanged(double speedFactor) {
    setSpeed(speedFactor);
}

void BLAudioGovernor::restartPreview() {
    trackOperation.schedule([this] { playSelection(float(_speed)); });
}

void BLAudioGovernor::playSelection(float) {
    if (auto item = player()->currentItem())
        item->setAudioTimePitchAlgorithm(TimePitchAlgorithm::Spectral);
    BLAudioRootViewController::playSelection(float(_speed));
}

void BLAudioGovernor::loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion) {
    if (!made) return;
    BLAudioRootViewController::loadMedia(std::move(made), std::move(completion));
    // A restart asked for the previous file does not carry over.
    trackOperation.cancel();
    showSpeed(1.0);
    if (speedSlider_) speedSlider_->setValue(kUnchangedPosition);
    if (auto item = player()->currentItem())
        item->setAudioTimePitchAlgorithm(TimePitchAlgorithm::Spectral);
    // Loading keeps the player's rate; the new file plays at its own 1.0X.
    if (player()->rate() != 0) player()->setRate(_speed);
}

bool BLAudioGovernor::refuseZeroSpeed() {
    if (_speed > 0) return false;
    Dialogs::current().alert(window(), BLUnitKit::exportFailedError(),
                             AlertStyle::ApplicationModal);
    return true;
}

void BLAudioGovernor::performSave() {
    if (!model()) return;
    // 0.0X would never end: refused before the user is asked for a file.
    if (refuseZeroSpeed()) return;
    QPointer<BLAudioGovernor> self(this);
    runSavePanel(SaveNames::soundExtensionsFrom(QStringLiteral("wav")), window(),
                 [self](const QUrl& url) {
                     if (self) self->startTempo(url);
                 });
}

void BLAudioGovernor::startTempo(const QUrl& destination) {
    // The speed may have been set while the panel was open.
    if (!model() || refuseZeroSpeed()) return;
    // The job `brindle-cli tempo` runs.
    runSoundJob(destination, QStringLiteral("tempo"), [speed = _speed](SoundJob job) {
        return SoundJobs::tempoJob(std::move(job), speed);
    });
}

}  // namespace brindle
