#pragma once

// Internal to the export session: the muxing pipeline.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Asset.h"
#include "BLError.h"
#include "ExportSession.h"

namespace brindle {

struct ExportJob {
    std::shared_ptr<const Asset> asset;
    ExportPreset preset = ExportPreset::HighestQuality;
    ExportSettings settings;  // as the session took them
    TimeRange range;          // settings.timeRange kept inside the asset
    std::string path;         // where the muxer writes
    std::string displayPath;  // the destination named in errors
};

// Renders, encodes and writes the job. Returns the error, if any; a stopped
// job returns the cancelled error.
std::optional<BLError> writeExport(const ExportJob& job, const StopToken& stop,
                                   std::atomic<float>& progress);

BLError cancelledError();

}  // namespace brindle
