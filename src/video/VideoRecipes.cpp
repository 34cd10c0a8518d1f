/*
 * Turns a tool's item and settings into the BLUnitPars record the exporter takes. Trimmer and
 * region clipper share movieRecord, which records the asset over its cut range with the sound
 * choices. The extractor and speed changer build compositions first and return false when that
 * fails. The joiner places each item's cut range after the previous one in a single composition.
 */
#include "VideoRecipes.h"

#include <cmath>
#include <cstdio>

#include "BLUnitKit.h"

namespace brindle::video_recipes {

namespace {

BLUnitPars movieRecord(const BLModel& item, const SoundSettings& sound) {
    BLUnitPars r = BLUnitPars::of(item.asset, item.cutRange);
    r.isMute = sound.mute;
    r.backSoundUrl = sound.backgroundSound;
    return r;
}

// A track whose end is NaN or exactly zero holds nothing playable.
bool usable(const CompositionTrack& track) {
    const double s = track.end().seconds();
    return !std::isnan(s) && s != 0;
}

}  // namespace

BLUnitPars trimmerRecord(const BLModel& item, const SoundSettings& sound) {
    return movieRecord(item, sound);
}

BLUnitPars regionClipperRecord(const BLModel& item, const QRectF& cropArea,
                               const SoundSettings& sound) {
    BLUnitPars r = movieRecord(item, sound);
    r.cropArea = cropArea;
    return r;
}

bool extractorRecord(const BLModel& item, BLUnitPars& record, BLError* error) {
    auto sound = BLUnitKit::makeAudioComposition(item.asset, error);
    if (!sound) return false;
    record = BLUnitPars::of(sound, item.cutRange);
    return true;
}

bool speedRecord(const BLModel& item, double speed, const SoundSettings& sound, BLUnitPars& record,
                 BLError* error) {
    // The test is written negated so that NaN fails too; below 0.001 the ratio's divisor would
    // round to zero.
    if (!(speed >= 0.001)) {
        if (error) *error = BLUnitKit::exportFailedError();
        return false;
    }
    auto c = Composition::create();
    if (auto err = c->insertTimeRange(item.cutRange, item.asset, MediaTime::zero())) {
        if (error) *error = *err;
        return false;
    }
    const MediaTime d = item.cutRange.duration;
    // Speeds come from a slider in tenths; thousandths keep the ratio exact.
    const MediaTime scaled = d.multiplyByRatio(1000, std::llround(speed * 1000));
    if (auto err = c->scaleTimeRange(TimeRange(MediaTime::zero(), d), scaled)) {
        if (error) *error = *err;
        return false;
    }
    record = BLUnitPars::whole(c);
    record.isUseDefaultComposition = true;
    record.isMute = sound.mute;
    record.backSoundUrl = sound.backgroundSound;
    return true;
}

std::shared_ptr<Composition> joinedComposition(const std::vector<std::shared_ptr<BLModel>>& items) {
    auto c = Composition::create();
    MediaTime t = MediaTime::zero();
    for (const auto& item : items) {
        if (!item || !item->asset) continue;
        const TimeRange r = item->cutRange;
        for (const auto& vt : item->asset->tracksWithMediaType(MediaType::Video)) {
            const TimeRange part = r.intersection(vt.timeRange);
            if (!part.isValid() || part.duration <= MediaTime::zero()) continue;
            CompositionTrack* video = nullptr;
            // There is no break, so the last video track found is the one used.
            for (auto& track : c->compositionTracks())
                if (track->mediaType() == MediaType::Video) video = track.get();
            if (!video) video = &c->addTrack(MediaType::Video);
            // Each clip keeps its own orientation when rendered; the track
            // reports the first clip's, which sets the joined picture's size.
            if (auto err = video->insertTimeRange(part, item->asset, vt.trackID, t))
                std::printf("%s\n", err->summary().c_str());
            // If the track's end is zero or NaN after the insert, the whole track is removed.
            if (!usable(*video)) c->removeTrack(video->trackID());
        }
        bool firstSound = true;
        for (const auto& at : item->asset->tracksWithMediaType(MediaType::Audio)) {
            const TimeRange part = r.intersection(at.timeRange);
            if (!part.isValid() || part.duration <= MediaTime::zero()) continue;
            CompositionTrack* audio = nullptr;
            // Only an item's first sound track is added to an existing audio track; each of its
            // other sound tracks gets a new track.
            if (firstSound)
                for (auto& track : c->compositionTracks())
                    if (track->mediaType() == MediaType::Audio) {
                        audio = track.get();
                        break;
                    }
            if (!audio) audio = &c->addTrack(MediaType::Audio);
            firstSound = false;
            (void)audio->insertTimeRange(part, item->asset, at.trackID, t);
            if (!usable(*audio)) c->removeTrack(audio->trackID());
        }
        // The next item starts where the composition now ends: after a 2 s first clip, t is 2 s.
        t = c->duration();
    }
    return c;
}

BLUnitPars joinerRecord(const std::shared_ptr<Composition>& joined) {
    return BLUnitPars::whole(joined);
}

}  // namespace brindle::video_recipes
