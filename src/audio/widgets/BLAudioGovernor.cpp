#include "BLAudioGovernor.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include "BLAudioKit.h"
#include "BLProgressPanel.h"
#include "BLRootView.h"
#include "Background.h"
#include "Dialogs.h"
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

void BLAudioGovernor::loadMedia(const QUrl& url, std::function<void()> completion) {
    const auto before = model();
    BLAudioRootViewController::loadMedia(url, std::move(completion));
    if (model() == before) return;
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
    runSavePanel({QStringLiteral("wav")}, window(), [self](const QUrl& url) {
        if (self) self->startTempo(url);
    });
}

void BLAudioGovernor::startTempo(const QUrl& destination) {
    // The speed may have been set while the panel was open.
    if (!model() || refuseZeroSpeed()) return;
    const std::shared_ptr<const Asset> asset = model()->asset;
    // Refused before the sheet opens and before anything is written.
    if (auto refused = SoundJobs::checkDestination(destination, asset->sourceFiles())) {
        Dialogs::current().alert(window(), *refused, AlertStyle::ApplicationModal);
        return;
    }
    // "temp.wav" lives in a folder of this job's own in the application's
    // data folder, removed once the job has ended.
    auto work = std::make_shared<QTemporaryDir>(
        QDir(BLAudioKit::defaultWorkFolder()).filePath(QStringLiteral("tempo-XXXXXX")));
    if (!work->isValid()) {
        Dialogs::current().alert(window(),
                                 BLError::operationFailed("cannot create a work folder: " +
                                                          work->errorString().toStdString()),
                                 AlertStyle::ApplicationModal);
        return;
    }
    showProgressPanel();
    stopCommand()->setBoolValue(false);
    setRunningJob(true);

    QPointer<BLAudioGovernor> self(this);
    SoundJob job;
    job.asset = asset;
    job.range = model()->cutRange;
    job.destination = destination;
    job.workFolder = work->path();
    // The framework's stop flag is the processor's too: Stop ends either stage.
    job.stop = stopCommand();
    job.progress = progressHop();
    job.completion = [self, destination, work](SoundJobOutcome outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, destination, work, error = outcome.error] {
                // Gone before the job counts as ended: the background task
                // may still hold its copy of `work` for a moment.
                work->remove();
                if (self) self->endJob(error, destination);
            },
            Qt::QueuedConnection);
    };
    // The job `brindle-cli tempo` runs, on the engine's pool.
    runInBackground([job = std::move(job), speed = _speed] { SoundJobs::runTempo(job, speed); });
}

}  // namespace brindle
