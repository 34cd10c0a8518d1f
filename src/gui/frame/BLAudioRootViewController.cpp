#include "BLAudioRootViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

#include "AudioRecipes.h"
#include "BLAudioKit.h"
#include "Background.h"

namespace brindle {

void BLAudioRootViewController::loadView() {
    BLRootViewController::loadView();
    // The voice changer plays through its own engine and shows its own state.
    if (toolIdentifier() != ToolIdentifier::VoiceChanger) bindPlayButton();
}

BLUnitPars BLAudioRootViewController::audioRecord() {
    return audio_recipes::trimmerRecord(*model());
}

void BLAudioRootViewController::performSave() {
    if (!model()) return;
    saveWithParameters(model()->asset, audioRecord(), true);
}

void BLAudioRootViewController::runSoundJob(
    const QUrl& destination, const QString& workPrefix,
    const std::function<std::shared_ptr<Job>(SoundJob)>& make) {
    if (!model()) return;
    const std::shared_ptr<const Asset> asset = model()->asset;
    auto work = std::make_shared<QTemporaryDir>(
        QDir(BLAudioKit::defaultWorkFolder()).filePath(workPrefix + QStringLiteral("-XXXXXX")));
    if (!work->isValid()) {
        const BLError error = BLError::operationFailed("cannot create a work folder: " +
                                                       work->errorString().toStdString());
        Dialogs::current().alert(window(), saveAlert(error, destination),
                                 AlertStyle::ApplicationModal);
        return;
    }
    SoundJob job;
    job.asset = asset;
    job.range = model()->cutRange;
    job.destination = destination;
    job.workFolder = work->path();
    // Gone before the job counts as ended: the background task may still
    // hold its copy of `work` for a moment.
    run(make(std::move(job)), [work] { work->remove(); });
}

}  // namespace brindle
