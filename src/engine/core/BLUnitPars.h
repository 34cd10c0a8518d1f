#pragma once

#include <QRectF>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <utility>

#include "Asset.h"
#include "ExportChoices.h"
#include "FileType.h"
#include "MediaTime.h"

namespace brindle {

// What a tool asks the export engine to write. Copied into each call.
struct BLUnitPars {
    std::shared_ptr<const Asset> asset;  // the file's asset or a composition a tool built
    std::optional<TimeRange> timeRange;  // the part of `asset` to write
    QUrl url;                            // destination; set by the save route
    FileType type = filetype::QuickTimeMovie;
    double factor = 1.0;  // picture scale
    // Region to keep, in upright picture pixels with the origin at the
    // bottom-left; the zero rectangle keeps everything.
    QRectF cropArea;
    bool isUseDefaultComposition = false;
    bool isMute = false;  // drop the source's own sound (movie route)
    QUrl backSoundUrl;    // sound laid under the picture, repeated to its length
    bool isResetVideoComposition = false;
    // The export options' choices (the fast cut...), handed to the session whole.
    ExportChoices choices;
    // Told once which route the pictures take (and why a fast cut fell back).
    std::function<void(const std::string&)> onRouteChosen;

    // The record every tool starts from: `range` of `asset`, nothing else
    // asked for yet (the save route fills in destination, type and scale).
    static BLUnitPars of(std::shared_ptr<const Asset> asset, std::optional<TimeRange> range) {
        BLUnitPars r;
        r.asset = std::move(asset);
        r.timeRange = range;
        r.isResetVideoComposition = true;
        return r;
    }
    // The whole of `asset`.
    static BLUnitPars whole(std::shared_ptr<const Asset> asset) {
        const MediaTime length = asset ? asset->duration() : MediaTime::zero();
        return of(std::move(asset), TimeRange(MediaTime::zero(), length));
    }
};

}  // namespace brindle
