/*
 * Builds the records and compositions behind the trimmer, joiner and mixer. Trimmer and
 * whole-asset records wrap an asset with a time range. The joiner lays each selection end to end
 * in one composition, and the mixer gives every audio track its own composition track starting at
 * time zero.
 */
#include "AudioRecipes.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace brindle::audio_recipes {

BLUnitPars trimmerRecord(const BLModel& item) {
    return BLUnitPars::of(item.asset, item.cutRange);
}

std::shared_ptr<Composition> joinedComposition(const std::vector<std::shared_ptr<BLModel>>& items) {
    auto c = Composition::create();
    MediaTime at = MediaTime::zero();
    // Each insert goes at the composition's duration after the previous insert, so items follow
    // with no gap; null items and items without an asset are skipped and leave no hole.
    for (const auto& item : items) {
        if (!item || !item->asset) continue;
        (void)c->insertTimeRange(item->cutRange, item->asset, at);
        at = c->duration();
    }
    return c;
}

std::shared_ptr<const Asset> mixedAsset(const std::vector<std::shared_ptr<BLModel>>& models,
                                        int durationIndex) {
    if (models.empty()) return nullptr;
    if (models.size() == 1) return models.front()->asset;
    // A stable sort, longest first, keeps ties in input order; front() is then the longest model
    // and back() the shortest.
    auto sorted = models;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->duration > b->duration; });
    const auto& clipSource = durationIndex == 0 ? sorted.front() : sorted.back();
    const TimeRange clip(MediaTime::zero(),
                         clipSource->asset ? clipSource->asset->duration() : MediaTime::zero());
    auto c = Composition::create();
    for (const auto& item : sorted) {
        if (!item->asset) continue;
        for (const auto& t : item->asset->tracksWithMediaType(MediaType::Audio)) {
            CompositionTrack& track = c->addTrack(MediaType::Audio);
            const int32_t id = track.trackID();
            if (durationIndex == 0) {
                (void)track.insertTimeRange(t.timeRange, item->asset, t.trackID, t.timeRange.start);
            } else {
                // With a nonzero durationIndex, each track is cut to the span from zero to the
                // shortest asset's duration, and a track that does not overlap that span is not
                // inserted.
                const TimeRange part = clip.intersection(t.timeRange);
                if (part.isValid() && part.duration > MediaTime::zero())
                    (void)track.insertTimeRange(part, item->asset, t.trackID, part.start);
            }
            const double s = track.end().seconds();
            // A track left empty, with an end of zero or NaN, is removed so the mix holds only
            // tracks that carry sound.
            if (std::isnan(s) || s == 0) c->removeTrack(id);
        }
    }
    return c;
}

bool mixerRecord(const std::vector<std::shared_ptr<BLModel>>& models,
                 const std::shared_ptr<const Asset>& mixed, BLUnitPars& record, BLError* error) {
    if (models.size() < 2) {
        if (error)
            *error = BLError::make(
                "com.bl.err", 0x100001,
                QT_TRANSLATE_NOOP("BLError", "Mixing requires at least 2 audio files."));
        return false;
    }
    // The record is written whenever there are at least two models, but a null mixed asset still
    // returns false and leaves error untouched.
    record = wholeRecord(mixed);
    return mixed != nullptr;
}

BLUnitPars wholeRecord(const std::shared_ptr<const Asset>& asset) {
    return BLUnitPars::whole(asset);
}

}  // namespace brindle::audio_recipes
