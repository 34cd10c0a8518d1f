#include "ExportSession.h"

#include <algorithm>
#include <filesystem>

#include "Background.h"
#include "ExportWriter.h"
#include "OutputFile.h"

namespace brindle {

namespace fs = std::filesystem;

std::shared_ptr<ExportSession> ExportSession::create(std::shared_ptr<const Asset> asset,
                                                     ExportPreset preset) {
    if (!asset) return nullptr;
    return std::make_shared<ExportSession>(std::move(asset), preset);
}

ExportSession::ExportSession(std::shared_ptr<const Asset> asset, ExportPreset preset)
    : asset_(std::move(asset)), preset_(preset) {}

std::vector<FileType> ExportSession::supportedFileTypes(const Asset& asset, ExportPreset preset) {
    const bool video = !asset.tracksWithMediaType(MediaType::Video).empty();
    const bool audio = !asset.tracksWithMediaType(MediaType::Audio).empty();
    std::vector<FileType> types;
    for (const auto& type : filetype::all()) {
        const bool movieType = filetype::holdsVideo(type);
        bool ok = false;
        switch (preset) {
            case ExportPreset::AppleM4A:
                ok = audio && type == filetype::AppleM4A;
                break;
            // A picture needs a movie type; sound alone goes into any type.
            case ExportPreset::HighestQuality:
                ok = video ? movieType : audio;
                break;
            // Pass-through also takes the sound alone out of a movie, and
            // copies a silent movie's picture into any movie type.
            case ExportPreset::Passthrough:
                ok = movieType ? (video || audio) : audio;
                break;
        }
        if (ok) types.push_back(type);
    }
    return types;
}

std::vector<FileType> ExportSession::supportedFileTypes() const {
    return supportedFileTypes(*asset_, preset_);
}

std::optional<BLError> ExportSession::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

void ExportSession::cancelExport() {
    std::lock_guard lock(stopMutex_);
    stopToken.requestStop();
    if (runningStop_) runningStop_->requestStop();
}

void ExportSession::exportAsynchronously(std::function<void()> completion) {
    ExportStatus expected = ExportStatus::Unknown;
    if (!status_.compare_exchange_strong(expected, ExportStatus::Exporting)) return;
    {
        std::lock_guard lock(stopMutex_);
        settings_ = Settings{static_cast<const ExportSettings&>(*this), stopToken};
        runningStop_ = stopToken;
    }
    completion_ = std::move(completion);
    // The work owns a reference, so the session lives until it has reported.
    // It runs below the preview: a window keeps playing smoothly beside it.
    runJobInBackground([self = shared_from_this()] { self->run(); });
}

void ExportSession::run() {
    // Only the snapshot: the public settings may be changing under the caller.
    const Settings& set = settings_;
    if (set.stop.stopRequested()) return finish(ExportStatus::Cancelled, cancelledError());
    if (set.outputPath.empty())
        return finish(ExportStatus::Failed, BLError::operationFailed("no destination"));
    const auto types = supportedFileTypes();
    if (std::find(types.begin(), types.end(), set.outputFileType) == types.end())
        return finish(
            ExportStatus::Failed,
            BLError::operationFailed("this source cannot be written as " + set.outputFileType));
    if (!asset_->isExportable())
        return finish(ExportStatus::Failed, BLError::operationFailed("the source cannot be read"));

    // The range is kept inside the asset, as a selection past the end has nothing to show.
    const TimeRange whole(MediaTime::zero(), asset_->duration());
    const TimeRange range = set.timeRange ? set.timeRange->intersection(whole) : whole;
    if (!range.isValid() || range.duration <= MediaTime::zero())
        return finish(ExportStatus::Failed, BLError::operationFailed("the selection is empty"));

    // The destination was checked by the job that runs this export.
    const fs::path dest = fs::absolute(set.outputPath);
    OutputFile output(dest.string());
    ExportJob job;
    job.asset = asset_;
    job.preset = preset_;
    job.settings = set;
    job.range = range;
    job.path = output.path();
    job.displayPath = dest.string();

    std::optional<BLError> err = writeExport(job, set.stop, progress_);
    if (!err) {
        const std::string reason = output.commit();
        if (!reason.empty())
            err = BLError::outputFailed(dest.string(), "move the new file to", reason);
    }
    if (err) {
        output.discard();
        const bool cancelled = set.stop.stopRequested() || err->code == kCancelledCode;
        return finish(cancelled ? ExportStatus::Cancelled : ExportStatus::Failed,
                      cancelled ? cancelledError() : *err);
    }
    progress_.store(1.0f);
    finish(ExportStatus::Completed, std::nullopt);
}

void ExportSession::finish(ExportStatus status, std::optional<BLError> error) {
    {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(error);
    }
    status_.store(status);
    // Released once called: a completion that holds the session would
    // otherwise keep it alive for ever.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion();
}

}  // namespace brindle
