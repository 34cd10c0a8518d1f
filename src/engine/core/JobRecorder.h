#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "BLSaveJob.h"
#include "MediaTime.h"

namespace brindle {

class Asset;

// What a Save hands the engine, at the three doors every Save goes through:
// the export (`BLSaveJob::start`), the GIF exporter and the sound jobs. Tests
// record it here to show that a tool's window and brindle-cli hand over the
// same thing for the same file and settings.
struct RecordedJob {
    std::string kind;                    // "export", "gif", "tempo", "voice"
    BLSaveRequest save;                  // export
    std::shared_ptr<const Asset> asset;  // gif and sound jobs
    TimeRange range;
    double factor = 1.0;         // gif: picture scale
    double delay = 0;            // gif: seconds per frame
    int loop = 0;                // gif
    double speed = 1.0;          // tempo
    double pitch = 0, rate = 0;  // voice
    QUrl destination;
};

// While a recorder is installed, every job is handed to it instead of being
// run, and ends as stopped (nothing written). Not for production use.
using JobRecorder = std::function<void(const RecordedJob&)>;
void setJobRecorder(JobRecorder recorder);
// Records `job` when a recorder is installed; true then (the caller ends the
// job as stopped without running it).
bool recordJob(const RecordedJob& job);

}  // namespace brindle
