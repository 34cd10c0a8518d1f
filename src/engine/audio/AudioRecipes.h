#pragma once

#include <memory>
#include <vector>

#include "BLModel.h"
#include "BLUnitPars.h"
#include "Composition.h"

namespace brindle::audio_recipes {

// Audio Trimmer: the selected part of the sound.
BLUnitPars trimmerRecord(const BLModel& item);

// Audio Joiner: each item's selection back to back, with no gaps.
std::shared_ptr<Composition> joinedComposition(const std::vector<std::shared_ptr<BLModel>>& items);

// Audio Mixer: every sound from time zero on top of the others, as long as
// the longest file (durationIndex 0) or the shortest (any other value).
// One file alone is its own asset.
std::shared_ptr<const Asset> mixedAsset(const std::vector<std::shared_ptr<BLModel>>& models,
                                        int durationIndex);
// The mixer's record; false with `error` ("com.bl.err" 1048577) for fewer than two files.
bool mixerRecord(const std::vector<std::shared_ptr<BLModel>>& models,
                 const std::shared_ptr<const Asset>& mixed, BLUnitPars& record, BLError* error);

// The joiner's and mixer's record: the whole asset.
BLUnitPars wholeRecord(const std::shared_ptr<const Asset>& asset);

}  // namespace brindle::audio_recipes
