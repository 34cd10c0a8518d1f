#pragma once

#include <QRectF>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

#include "BLModel.h"
#include "BLUnitPars.h"
#include "Composition.h"
#include "TimePitchAlgorithm.h"

namespace brindle {

// The sound settings a movie tool asks for before it saves.
struct SoundSettings {
    bool mute = false;
    QUrl backgroundSound;
};

// How each movie tool turns its item and settings into the export record.
namespace video_recipes {

// Video Trimmer: the selected part of the movie.
BLUnitPars trimmerRecord(const BLModel& item, const SoundSettings& sound);
// Region Clipper: the selected part, cut to `cropArea` (upright pixels,
// bottom-left origin).
BLUnitPars regionClipperRecord(const BLModel& item, const QRectF& cropArea,
                               const SoundSettings& sound);
// Audio Extractor: the movie's sound over the selection; false with `error`
// (4098) when the movie has no sound.
bool extractorRecord(const BLModel& item, BLUnitPars& record, BLError* error);
// Speed Changer: the selection played `speed` times as fast.
bool speedRecord(const BLModel& item, double speed, const SoundSettings& sound, BLUnitPars& record,
                 BLError* error);
// What the Speed Changer's preview plays: the whole movie `speed` times as
// fast with its pitch kept, and where the selection lies on that timeline.
struct SpeedPreview {
    std::shared_ptr<Composition> composition;
    TimeRange selection;  // the movie's selection scaled by 1 / speed
    TimePitchAlgorithm pitch = TimePitchAlgorithm::Spectral;
};
// Null with `error` when the movie cannot be laid into a composition or the
// speed is not above zero.
std::optional<SpeedPreview> speedPreview(const std::shared_ptr<const Asset>& asset,
                                         const TimeRange& selection, double speed, BLError* error);
// Region Clipper: the crop area for a region given in picture pixels from the
// top-left corner (as people count), checked against the upright picture of
// `asset`. Null with the reason in `why` when the region is empty or leaves
// the picture.
std::optional<QRectF> cropAreaFromTopLeft(const Asset& asset, const QRectF& region,
                                          QString* why = nullptr);
// Video Joiner: each item's selection one after another.
std::shared_ptr<Composition> joinedComposition(const std::vector<std::shared_ptr<BLModel>>& items);
BLUnitPars joinerRecord(const std::shared_ptr<Composition>& joined);

}  // namespace video_recipes

}  // namespace brindle
