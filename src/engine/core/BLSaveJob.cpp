#include "BLSaveJob.h"

#include "Background.h"
#include "JobRecorder.h"
#include "SaveNames.h"
#include "ToolTable.h"

namespace brindle {

std::vector<std::string> BLSaveJob::offeredExtensions(const std::shared_ptr<const Asset>& asset,
                                                      bool isAudio, ToolIdentifier tool) {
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
    BLUnitPars record = request.record;
    record.type = BLUnitKit::fileTypeForExtension(request.extension);
    record.url = request.destination;
    record.factor = request.factor;
    record.fastCut = request.fastCut;
    record.onRouteChosen = request.onRouteChosen;
    return record;
}

std::optional<BLError> BLSaveJob::checkDestination(const BLUnitPars& record) {
    if (!record.url.isLocalFile()) return std::nullopt;
    std::vector<std::string> sources;
    if (record.asset) sources = record.asset->sourceFiles();
    if (record.backSoundUrl.isLocalFile())
        sources.push_back(record.backSoundUrl.toLocalFile().toStdString());
    return refuseSourceAsDestination(record.url.toLocalFile().toStdString(), sources);
}

void BLSaveJob::start(const BLSaveRequest& request, std::shared_ptr<BLBool> stop,
                      BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
    RecordedJob recorded;
    recorded.kind = "export";
    recorded.save = request;
    if (recordJob(recorded)) {
        if (completion) completion(BLError::stopped());
        return;
    }
    BLUnitPars record = finalRecord(request);
    if (auto err = checkDestination(record)) {
        if (completion) completion(err);
        return;
    }
    if (request.isAudio) {
        BLUnitKit::exportMedia(record, std::move(stop), std::move(progress), std::move(completion));
        return;
    }
    auto [asset, replaced] = BLUnitKit::prepareSoundtrack(record.asset, record);
    if (replaced) {
        record.asset = asset;
        record.timeRange = TimeRange(MediaTime::zero(), asset->duration());
    }
    BLUnitKit::exportVideo(record, std::move(stop), std::move(progress), std::move(completion));
}

BLSaveJob::BLSaveJob(BLSaveRequest request) : request_(std::move(request)) {}

std::vector<std::string> BLSaveJob::sources() const {
    std::vector<std::string> files;
    const BLUnitPars& record = request_.record;
    if (record.asset) files = record.asset->sourceFiles();
    if (record.backSoundUrl.isLocalFile())
        files.push_back(record.backSoundUrl.toLocalFile().toStdString());
    return files;
}

std::optional<BLError> BLSaveJob::checkDestination() const {
    return checkDestination(finalRecord(request_));
}

void BLSaveJob::start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) {
    BLSaveRequest request = request_;
    if (route_) request.onRouteChosen = route_;
    runInBackground([request = std::move(request), stop = std::move(stop),
                     progress = std::move(progress), completion = std::move(completion)] {
        BLSaveJob::start(request, stop, progress, endingAs(completion, request.destination));
    });
}

}  // namespace brindle
