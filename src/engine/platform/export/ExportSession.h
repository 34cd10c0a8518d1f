#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Asset.h"
#include "BLError.h"
#include "ExportChoices.h"
#include "FileType.h"
#include "StopToken.h"
#include "TimePitchAlgorithm.h"
#include "VideoComposition.h"

namespace brindle {

enum class ExportPreset {
    HighestQuality,  // re-encode: H.264 at a visually lossless quality, AAC 256 kb/s
    Passthrough,     // copy what can be copied; PCM for wav/aif/aifc
    AppleM4A,        // sound only, AAC
};

// A fixed sound format for the written file, in place of the source's
// (16-bit samples in WAV, AIFF and AIFC).
struct AudioOutputFormat {
    int sampleRate = 0;
    int channels = 0;
};

// Allowed transitions: Unknown -> Exporting -> Completed | Failed | Cancelled.
enum class ExportStatus { Unknown, Exporting, Completed, Failed, Cancelled };

// Writes an asset (or part of it) to a new file. Configure it, then start it
// once; it works on its own thread and reports once through the completion.
// The output is written beside the destination under a temporary name and
// moved into place only when the export succeeds, so a stopped or failed
// export leaves nothing behind.
// What an export is asked to write. The session reads it once when the
// export starts, and the writer gets it whole.
struct ExportSettings : ExportChoices {
    std::string outputPath;
    FileType outputFileType;
    std::optional<TimeRange> timeRange;  // empty: the whole asset
    bool shouldOptimizeForNetworkUse = false;
    TimePitchAlgorithm audioTimePitchAlgorithm = TimePitchAlgorithm::Spectral;
    std::optional<VideoComposition> videoComposition;
    // Converts the sound to this format (streams are then never copied).
    std::optional<AudioOutputFormat> audioOutputFormat;
    // Called once, on the session's thread, when the picture's route is
    // chosen: a line saying which and, when a fast cut falls back, why.
    std::function<void(const std::string&)> onRouteChosen;
};

class ExportSession : public ExportSettings, public std::enable_shared_from_this<ExportSession> {
  public:
    // The cancelled export's error.
    static constexpr long kCancelledCode = BLError::kStoppedCode;

    // Null when there is no asset.
    static std::shared_ptr<ExportSession> create(std::shared_ptr<const Asset> asset,
                                                 ExportPreset preset);
    // The container types this preset can write for the asset.
    static std::vector<FileType> supportedFileTypes(const Asset& asset, ExportPreset preset);
    std::vector<FileType> supportedFileTypes() const;

    // The settings (ExportSettings, inherited) are read once when the export
    // starts: changing them afterwards changes nothing in that export. Written
    // by the caller's thread.
    // The export's stop request. cancelExport() sets it; a caller may hand in
    // its job's own token instead, so that a Stop reaches every read and write
    // of the export at once.
    StopToken stopToken = StopToken::create();

    // Starts the export; `completion` runs once, on the session's thread.
    void exportAsynchronously(std::function<void()> completion);
    // 0..1; readable from any thread.
    float progress() const { return progress_.load(); }
    // Asks a running export to stop; it then ends as Cancelled. Any thread.
    void cancelExport();
    ExportStatus status() const { return status_.load(); }
    std::optional<BLError> error() const;

    ExportSession(std::shared_ptr<const Asset> asset, ExportPreset preset);

    struct Work;

  private:
    // The settings and the stop token as they were when the export started.
    struct Settings : ExportSettings {
        StopToken stop;
    };

    void run();
    void finish(ExportStatus status, std::optional<BLError> error);

    // Set at construction; read by any thread.
    const std::shared_ptr<const Asset> asset_;
    const ExportPreset preset_;
    // Written by exportAsynchronously() on the caller's thread before the
    // work is queued (the queueing orders it before the session's thread
    // reads it); afterwards only the session's thread touches them.
    Settings settings_;
    std::function<void()> completion_;
    // Written by the session's thread; read by any thread.
    std::atomic<float> progress_{0.0f};
    // Unknown -> Exporting by the starting thread, then the final status by
    // the session's thread; read by any thread.
    std::atomic<ExportStatus> status_{ExportStatus::Unknown};
    // Written by the session's thread when it finishes; read by any thread.
    mutable std::mutex errorMutex_;  // guards error_
    std::optional<BLError> error_;
    // The running export's stop token, so that cancelExport() reaches it even
    // after the caller has swapped `stopToken`: set by the starting thread,
    // read by cancelExport() on any thread; stopMutex_ guards both and the
    // public `stopToken` as cancelExport() reads it.
    mutable std::mutex stopMutex_;
    std::optional<StopToken> runningStop_;
};

}  // namespace brindle
