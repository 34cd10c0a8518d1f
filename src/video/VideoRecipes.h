#pragma once

#include <QRectF>
#include <QUrl>

#include <memory>
#include <vector>

#include "BLModel.h"
#include "BLUnitPars.h"
#include "Composition.h"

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
// Video Joiner: each item's selection one after another.
std::shared_ptr<Composition> joinedComposition(const std::vector<std::shared_ptr<BLModel>>& items);
BLUnitPars joinerRecord(const std::shared_ptr<Composition>& joined);

}  // namespace video_recipes

}  // namespace brindle
