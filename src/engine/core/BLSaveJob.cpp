/*
 * Turns a Save request into a running export. The job form copies its request, lets a route
 * listener set on the job replace the request's own, and hands the work to the background pool.
 * There the static start records the job, builds the engine record from the request, and branches:
 * sound goes straight to the engine, while a movie first passes through the soundtrack step.
 * offeredExtensions and finalRecord share the mapping between extensions and file types with the
 * export options.
 */
#include "BLSaveJob.h"

#include "Background.h"
#include "JobRecorder.h"
#include "SaveNames.h"
#include "ToolTable.h"

namespace brindle {

std::vector<std::string> BLSaveJob::offeredExtensions(const std::shared_ptr<const Asset>& asset,
                                                      bool isAudio, ToolIdentifier tool) {
    // A sound-saving tool gets the fixed sound extension list whatever the asset is; other tools
    // get the engine's output types for the asset, a list that is never empty because
    // outputFileTypes falls back to m4a or mov.
    if (savesSound(tool)) {
        std::vector<std::string> sound;
        for (const QString& extension : SaveNames::soundExtensions())
            sound.push_back(extension.toStdString());
        return sound;
    }
    std::vector<std::string> out;
    for (const auto& type : BLUnitKit::outputFileTypes(asset, isAudio))
        out.push_back(BLUnitKit::fileExtension(type));
    return out;
}

BLUnitPars BLSaveJob::finalRecord(const BLSaveRequest& request) {
    // Starts from the tool's record and overwrites only the fields the save route owns; a missing
    // or unknown extension becomes a QuickTime movie.
    BLUnitPars record = request.record;
    record.type = BLUnitKit::fileTypeForExtension(request.extension);
    record.url = request.destination;
    record.factor = request.factor;
    record.choices = request.choices;
    record.onRouteChosen = request.onRouteChosen;
    return record;
}

namespace {
// The files an export of `record` reads: its asset's and the sound laid under.
std::vector<std::string> sourcesOf(const BLUnitPars& record) {
    std::vector<std::string> files;
    // A record without an asset contributes only its background sound, and a background sound that
    // is not a local file is not listed.
    if (record.asset) files = record.asset->sourceFiles();
    if (record.backSoundUrl.isLocalFile())
        files.push_back(record.backSoundUrl.toLocalFile().toStdString());
    return files;
}
}  // namespace

void BLSaveJob::start(const BLSaveRequest& request, std::shared_ptr<BLBool> stop,
                      BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
    RecordedJob recorded;
    recorded.kind = "export";
    recorded.save = request;
    // When recordJob returns true, the completion gets the stopped error and no export runs.
    if (recordJob(recorded)) {
        if (completion) completion(BLError::stopped());
        return;
    }
    BLUnitPars record = finalRecord(request);
    // The sound route skips the soundtrack step, so isMute and backSoundUrl only take effect for
    // movies.
    if (request.isAudio) {
        BLUnitKit::exportMedia(record, std::move(stop), std::move(progress), std::move(completion));
        return;
    }
    auto [asset, replaced] = BLUnitKit::prepareSoundtrack(record.asset, record);
    // A rebuilt composition already starts at zero and spans only the chosen range, so the range
    // becomes its whole length; cutting it again by the old range would take the wrong part.
    if (replaced) {
        record.asset = asset;
        record.timeRange = TimeRange(MediaTime::zero(), asset->duration());
    }
    BLUnitKit::exportVideo(record, std::move(stop), std::move(progress), std::move(completion));
}

BLSaveJob::BLSaveJob(BLSaveRequest request) : request_(std::move(request)) {}

std::vector<std::string> BLSaveJob::sources() const {
    return sourcesOf(request_.record);
}

void BLSaveJob::start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) {
    // Works on a copy, so a listener set on the job never changes request_ and every later start
    // sees the same request.
    BLSaveRequest request = request_;
    if (route_) request.onRouteChosen = route_;
    runInBackground([request = std::move(request), stop = std::move(stop),
                     progress = std::move(progress), completion = std::move(completion)] {
        // The completion is wrapped by endingAs together with the destination, so the outcome can
        // carry it.
        BLSaveJob::start(request, stop, progress, endingAs(completion, request.destination));
    });
}

}  // namespace brindle
