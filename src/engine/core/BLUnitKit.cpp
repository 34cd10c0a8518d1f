/*
 * Builds and runs the export sessions behind every tool. exportMedia and exportVideo check the
 * asset, create a session with a preset, copy the record in through configure and pass it to
 * runSession. runSession pairs the session's asynchronous export with a polling progress thread
 * and orders the completion after the last progress report. Before the movie route runs,
 * prepareSoundtrack can rebuild the asset as a composition starting at zero: the picture,
 * optionally the file's own sound, and a repeated background sound. The rest maps file types to
 * extensions, picks output types, builds the scale or crop composition and holds the fixed errors.
 */
#include "BLUnitKit.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Background.h"
#include "Diagnostics.h"
#include "ExportSession.h"

namespace brindle {

namespace {

// 10 ms between progress reads.
constexpr auto kProgressInterval = std::chrono::microseconds(10000);
// The movie route keeps the last sliver of the bar for the file's finishing.
constexpr float kVideoProgressScale = 0.996f;

struct TypeExtension {
    const FileType* type;
    const char* extension;
};

// Both fileExtension and fileTypeForExtension scan this table in order, and the first match wins.
const TypeExtension kExtensions[] = {
    {&filetype::QuickTimeMovie, "mov"}, {&filetype::MPEG4, "mp4"},
    {&filetype::AppleM4V, "m4v"},       {&filetype::AppleM4A, "m4a"},
    {&filetype::MPEGLayer3, "mp3"},     {&filetype::ThreeGPP, "3gp"},
    {&filetype::WAVE, "wav"},           {&filetype::AIFC, "aifc"},
    {&filetype::AIFF, "aif"},           {&filetype::ThreeGPP2, "3g2"},
    {&filetype::Matroska, "mkv"},
};

// Decides which session statuses count as errors and whether progress is scaled.
enum class Route { Media, Video };

// Runs a configured session with the tool's stop token: the progress loop on
// its own thread polls every 10 ms and makes one pass after the session has
// ended, with the final value; the completion comes after that pass, so no
// progress is ever reported after the job's end.
void runSession(const std::shared_ptr<ExportSession>& session, Route route,
                std::shared_ptr<BLBool> stop, BLUnitKit::Progress progress,
                BLUnitKit::Completion completion) {
    // The tool's own token reaches every read and write of the export at once.
    if (stop) session->stopToken = stop->token();
    // Shared by the progress thread and the completion through a shared_ptr, so it lives as long
    // as either side needs it.
    struct Loop {
        std::atomic<bool> running{true};
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;  // the loop made its last report (or none was due)
        // The flag is set under the mutex before notifying, so the completion's wait cannot miss
        // it.
        void end() {
            {
                std::lock_guard lock(mutex);
                ended = true;
            }
            done.notify_all();
        }
    };
    auto loop = std::make_shared<Loop>();
    runInBackground([session, loop, progress, route] {
        // At least one pass, so an export that ended before the loop began
        // still reports its final value.
        for (bool more = true; more;) {
            // Sleeps before each read, so the first report comes about 10 ms after the start.
            std::this_thread::sleep_for(kProgressInterval);
            // Read before the value, so the pass after the end reports the final value.
            more = loop->running.load();
            float value = session->progress();
            if (route == Route::Video)
                value = std::min(value * kVideoProgressScale, kVideoProgressScale);
            if (progress) progress(value);
        }
        // Marks the end only after the last report has returned.
        loop->end();
    });

    session->exportAsynchronously([session, loop, route, completion] {
        // From here the loop makes at most one more pass.
        loop->running.store(false);
        {
            // Bounded: a progress receiver that never returns does not hold
            // the end back for ever.
            std::unique_lock lock(loop->mutex);
            // After 2 seconds the completion goes on even if the flag was never set.
            loop->done.wait_for(lock, std::chrono::seconds(2), [&] { return loop->ended; });
        }
        const ExportStatus status = session->status();
        std::optional<BLError> error;
        // Sound: every status but Completed is an error, a cancel included. Movie: only Failed or
        // Cancelled are errors. Either way the session's own error is preferred, else the generic
        // 4097.
        if (route == Route::Media) {
            if (status != ExportStatus::Completed)
                error = session->error().value_or(BLUnitKit::exportFailedError());
        } else if (status == ExportStatus::Failed || status == ExportStatus::Cancelled) {
            error = session->error().value_or(BLUnitKit::exportFailedError());
        }
        if (completion) completion(error);
    });
}

void configure(ExportSession& session, const BLUnitPars& pars) {
    // A destination that is not a local file leaves the output path empty.
    session.outputPath = pars.url.isLocalFile() ? pars.url.toLocalFile().toStdString() : "";
    session.timeRange = pars.timeRange;
    session.outputFileType = pars.type;
    session.shouldOptimizeForNetworkUse = true;
    // Assigns only the session's ExportChoices part, taken whole from the record.
    static_cast<ExportChoices&>(session) = pars.choices;
    session.onRouteChosen = pars.onRouteChosen;
}

// The composition's video track, added when it has none.
CompositionTrack& firstVideoTrack(Composition& c) {
    // Returns the first video track it finds, so repeated calls reuse one track.
    for (auto& t : c.compositionTracks())
        if (t->mediaType() == MediaType::Video) return *t;
    return c.addTrack(MediaType::Video);
}

bool hasUsableLength(const CompositionTrack& track) {
    const double s = track.end().seconds();
    // An end that is NaN or zero means nothing was laid on the track.
    return !std::isnan(s) && s != 0;
}

// The picture of `range` of `asset`, laid from time zero.
void insertPicture(Composition& c, const Asset& asset, const std::shared_ptr<const Asset>& source,
                   const TimeRange& range) {
    // Every video track of the source goes into this one track, so the transform of the last track
    // that inserted successfully is the one kept.
    CompositionTrack& track = firstVideoTrack(c);
    const int32_t id = track.trackID();
    for (const auto& vt : asset.tracksWithMediaType(MediaType::Video)) {
        const TimeRange part = range.intersection(vt.timeRange);
        if (!part.isValid() || part.duration <= MediaTime::zero()) continue;
        // Places each part at its offset from the range start: for a range of 10 to 20 s and a
        // track spanning 5 to 15 s, the part 10 to 15 s lands at 0.
        if (auto err = track.insertTimeRange(part, source, vt.trackID, part.start - range.start)) {
            diagnostics::note(err->summary());
            continue;
        }
        track.preferredTransform = vt.preferredTransform;
    }
    // Only the track named by id is removed, and only when it ended up with no usable length.
    if (!hasUsableLength(track)) c.removeTrack(id);
}

void insertOwnSound(Composition& c, const Asset& asset, const std::shared_ptr<const Asset>& source,
                    const TimeRange& range) {
    // Each sound track gets its own composition track; failed inserts are ignored, and the empty
    // track is removed afterwards.
    for (const auto& at : asset.tracksWithMediaType(MediaType::Audio)) {
        const TimeRange part = range.intersection(at.timeRange);
        if (!part.isValid() || part.duration <= MediaTime::zero()) continue;
        CompositionTrack& track = c.addTrack(MediaType::Audio);
        const int32_t id = track.trackID();
        (void)track.insertTimeRange(part, source, at.trackID, part.start - range.start);
        track.preferredTransform = at.preferredTransform;
        if (!hasUsableLength(track)) c.removeTrack(id);
    }
}

// The background sound from time zero, repeated end to end and cut at the
// composition's end.
void layBackgroundSound(Composition& c, const QUrl& url) {
    const MediaTime end = c.duration();
    // A composition shorter than half a second gets no background sound.
    if (end.seconds() < 0.5) return;
    auto sound = FileAsset::open(url.toLocalFile().toStdString());
    // The zero-length check also keeps the repeat loop below from stepping by zero for ever.
    if (!sound->isReadable() || sound->duration() == MediaTime::zero()) return;
    const auto tracks = sound->tracksWithMediaType(MediaType::Audio);
    if (tracks.empty()) return;
    // One destination per source sound track, created up front so every repeat lands on the same
    // track.
    std::vector<int32_t> destinations;
    for (size_t i = 0; i < tracks.size(); ++i)
        destinations.push_back(c.addTrack(MediaType::Audio).trackID());

    const TimeRange whole(MediaTime::zero(), end);
    // Stops 0.05 s early, so no sliver of a repeat is started. With a 10 s composition and a 4 s
    // sound, repeats begin at 0, 4 and 8, and the last is cut to 2 s. At 8.03 s, the repeat at 8
    // is skipped because 8 is not below 7.98.
    const MediaTime stopBefore = end - MediaTime(5, 100);
    for (MediaTime t = MediaTime::zero(); t < stopBefore; t = t + sound->duration()) {
        for (size_t i = 0; i < tracks.size(); ++i) {
            const double seconds = tracks[i].timeRange.duration.seconds();
            if (std::isnan(seconds) || seconds == 0) continue;
            const TimeRange shifted(tracks[i].timeRange.start + t, tracks[i].timeRange.duration);
            // Intersecting the shifted track with the whole composition gives how much of this
            // repeat fits. The source side always begins at the track's own start, so each repeat
            // plays from the top.
            const TimeRange part = shifted.intersection(whole);
            if (part.duration <= MediaTime::zero()) continue;
            (void)c.track(destinations[i])
                ->insertTimeRange(TimeRange(tracks[i].timeRange.start, part.duration), sound,
                                  tracks[i].trackID, t);
        }
    }
}

}  // namespace

const BLError& BLUnitKit::exportFailedError() {
    // Built once and shared by reference.
    static const BLError e = BLError::operationFailed();
    return e;
}

BLError BLUnitKit::noAudioError() {
    BLError e;
    e.domain = BLError::kDomain;
    e.code = 4098;
    e.description =
        QT_TRANSLATE_NOOP("BLError", "Operation failed. This video has no audio track.");
    return e;
}

const BLError& BLUnitKit::wavRequiredError() {
    static const BLError e =
        BLError::make(BLError::kDomain, 4356,
                      QT_TRANSLATE_NOOP("BLError", "Please import audio files in 'WAV' format."));
    return e;
}

const BLError& BLUnitKit::busyLoadingError() {
    static const BLError e =
        BLError::make(BLError::kDomain, 4357,
                      QT_TRANSLATE_NOOP("BLError", "Loading other audio files. Please try later."));
    return e;
}

const std::vector<FileType>& BLUnitKit::videoOutputTypes() {
    // Used only for membership: the order offered follows the session's supported list.
    static const std::vector<FileType> types{filetype::MPEG4, filetype::QuickTimeMovie,
                                             filetype::AppleM4V};
    return types;
}

const std::vector<FileType>& BLUnitKit::audioOutputTypes() {
    static const std::vector<FileType> types{
        filetype::MPEGLayer3, filetype::WAVE, filetype::AppleM4A, filetype::ThreeGPP,
        filetype::AIFC,       filetype::AIFF, filetype::ThreeGPP2};
    return types;
}

void BLUnitKit::exportMedia(const BLUnitPars& pars, std::shared_ptr<BLBool> stop, Progress progress,
                            Completion completion) {
    // A missing or unexportable asset ends at once with 4097 on the caller's thread, before any
    // progress.
    if (!pars.asset || !pars.asset->isExportable()) {
        if (completion) completion(exportFailedError());
        return;
    }
    // Only m4a is re-encoded; every other type passes through.
    const ExportPreset preset =
        pars.type == filetype::AppleM4A ? ExportPreset::AppleM4A : ExportPreset::Passthrough;
    auto session = ExportSession::create(pars.asset, preset);
    configure(*session, pars);
    session->audioTimePitchAlgorithm = TimePitchAlgorithm::Varispeed;
    runSession(session, Route::Media, std::move(stop), std::move(progress), std::move(completion));
}

void BLUnitKit::exportVideo(const BLUnitPars& pars, std::shared_ptr<BLBool> stop, Progress progress,
                            Completion completion) {
    if (!pars.asset || !pars.asset->isExportable()) {
        if (completion) completion(exportFailedError());
        return;
    }
    // The video composition is attached only when the record asks for a reset and
    // makeVideoComposition returns one; otherwise the session keeps its own.
    auto session = ExportSession::create(pars.asset, ExportPreset::HighestQuality);
    configure(*session, pars);
    if (pars.isResetVideoComposition)
        if (auto composition = makeVideoComposition(pars)) session->videoComposition = composition;
    runSession(session, Route::Video, std::move(stop), std::move(progress), std::move(completion));
}

std::optional<VideoComposition> BLUnitKit::makeVideoComposition(const BLUnitPars& pars) {
    if (!pars.asset) return std::nullopt;
    // The zero rectangle means no crop.
    const bool crop = pars.cropArea != QRectF();
    // With nullopt, exportVideo leaves the session's composition alone.
    if (pars.factor == 1.0 && !crop && !pars.isUseDefaultComposition) return std::nullopt;
    // A default composition renders through the scale step, even at 1.0: the
    // picture keeps its own size and the source's frame rate.
    const QSizeF size = videoSize(*pars.asset);
    VideoComposition comp;
    // A crop wins over the factor: a 640 x 360 crop renders 640 x 360 whatever the scale is.
    if (crop) {
        comp.handler = VideoComposition::Handler::Crop;
        comp.sourceSize = size;
        comp.cropArea = pars.cropArea;
        comp.renderSize = pars.cropArea.size();
        return comp;
    }
    comp.handler = VideoComposition::Handler::Scale;
    comp.sourceSize = size;
    comp.factor = pars.factor;
    // For example, 1920 x 1080 at 0.5 gives 960 x 540.
    comp.renderSize = renderSize(size, pars.factor);
    return comp;
}

QSizeF BLUnitKit::renderSize(const QSizeF& uprightSize, double factor) {
    return QSizeF(factor * uprightSize.width(), factor * uprightSize.height());
}

std::shared_ptr<Composition> BLUnitKit::makeAudioComposition(
    const std::shared_ptr<const Asset>& asset, BLError* error) {
    // A null asset counts as having no sound tracks.
    const auto tracks =
        asset ? asset->tracksWithMediaType(MediaType::Audio) : std::vector<AssetTrack>{};
    if (tracks.empty()) {
        if (error) *error = noAudioError();
        return nullptr;
    }
    auto c = Composition::create();
    for (const auto& t : tracks) {
        if (t.timeRange.isEmpty() || !t.timeRange.isValid()) {
            diagnostics::note("track is empty");
            continue;
        }
        CompositionTrack& track = c->addTrack(MediaType::Audio);
        // A truthy result from insertTimeRange is an error; the new track is dropped. Each track
        // keeps its own start time.
        if (track.insertTimeRange(t.timeRange, asset, t.trackID, t.timeRange.start)) {
            c->removeTrack(track.trackID());
            continue;
        }
        track.preferredTransform = t.preferredTransform;
    }
    // Sound tracks that hold nothing are no sound either: an empty composition
    // would only fail later, in the export, with a vaguer error.
    if (c->compositionTracks().empty()) {
        if (error) *error = noAudioError();
        return nullptr;
    }
    return c;
}

std::vector<FileType> BLUnitKit::outputFileTypes(const std::shared_ptr<const Asset>& asset,
                                                 bool isAudio) {
    const auto& wanted = isAudio ? audioOutputTypes() : videoOutputTypes();
    std::vector<FileType> out;
    if (asset) {
        // Supported types for the route's preset, filtered to the wanted list.
        const auto supported = ExportSession::supportedFileTypes(
            *asset, isAudio ? ExportPreset::Passthrough : ExportPreset::HighestQuality);
        for (const auto& t : supported)
            if (std::find(wanted.begin(), wanted.end(), t) != wanted.end()) out.push_back(t);
    }
    // The fallback keeps the list from ever being empty.
    if (out.empty()) out.push_back(isAudio ? filetype::AppleM4A : filetype::QuickTimeMovie);
    return out;
}

std::string BLUnitKit::fileExtension(const FileType& type) {
    for (const auto& e : kExtensions)
        if (*e.type == type) return e.extension;
    // A type missing from the table comes back as its own string.
    return type;
}

FileType BLUnitKit::fileTypeForExtension(const std::optional<std::string>& extension) {
    if (extension)
        for (const auto& e : kExtensions)
            if (*extension == e.extension) return *e.type;
    // No extension, or one not in the table, gives a QuickTime movie.
    return filetype::QuickTimeMovie;
}

QSizeF BLUnitKit::videoSize(const Asset& asset) {
    const auto tracks = asset.tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return QSizeF(1280, 720);
    return tracks.front().presentationSize();
}

std::pair<std::shared_ptr<const Asset>, bool> BLUnitKit::prepareSoundtrack(
    const std::shared_ptr<const Asset>& asset, const BLUnitPars& pars) {
    const bool background = !pars.backSoundUrl.isEmpty();
    // Nothing to replace: the original asset and false.
    if (!pars.isMute && !background) return {asset, false};
    auto c = Composition::create();
    // Without a range the whole asset is used. A null asset gives an empty composition, which the
    // background step then skips because it is under half a second.
    const TimeRange range = pars.timeRange.value_or(
        TimeRange(MediaTime::zero(), asset ? asset->duration() : MediaTime::zero()));
    if (asset) {
        // The picture and own sound go in first, because layBackgroundSound measures the
        // composition's duration to know how far to repeat.
        insertPicture(*c, *asset, asset, range);
        if (!pars.isMute) insertOwnSound(*c, *asset, asset, range);
    }
    if (background) layBackgroundSound(*c, pars.backSoundUrl);
    return {c, true};
}

}  // namespace brindle
