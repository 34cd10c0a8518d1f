/*
 * Builds the export records and compositions the movie tools hand to the engine. The trimmer and
 * region clipper pass the item's asset and selected range with the sound settings. The speed
 * changer lays the selection into a new composition at zero and stretches it by 1 / speed, and its
 * preview does the same to the whole movie. The joiner lays each item's tracks end to end.
 */
#include "VideoRecipes.h"

#include <cmath>
#include <cstdint>

#include "BLUnitKit.h"
#include "Diagnostics.h"

namespace brindle::video_recipes {

namespace {

BLUnitPars movieRecord(const BLModel& item, const SoundSettings& sound) {
    BLUnitPars r = BLUnitPars::of(item.asset, item.cutRange);
    r.isMute = sound.mute;
    r.backSoundUrl = sound.backgroundSound;
    return r;
}

// A track is kept only when its end is a number other than 0; joinedComposition removes the rest.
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
    // On failure `record` is left as it was.
    if (!sound) return false;
    record = BLUnitPars::of(sound, item.cutRange);
    return true;
}

namespace {

// Speeds come from a scale in tenths; thousandths keep the ratio exact.
int64_t thousandths(double speed) {
    // 1.5 -> 1500; scaledBy multiplies by 1000 / 1500, so at 1.5 a 3 s span becomes 2 s.
    return std::llround(speed * 1000);
}

MediaTime scaledBy(const MediaTime& t, double speed) {
    // Scaled on a fine multiple of its own scale: a selection in whole seconds
    // would otherwise round 5 s / 2 to 3 s.
    constexpr int32_t kFine = 600000;
    if (!t.isNumeric()) return t;
    // A timescale of 1 becomes 600000; 44100 becomes 44100 * 14 = 617400, the first multiple at or
    // above 600000, so the time stays exact on its own grid.
    const int32_t scale = t.timescale >= kFine
                              ? t.timescale
                              : t.timescale * ((kFine + t.timescale - 1) / t.timescale);
    // 5 s on scale 600000 is 3000000 units; at speed 2 the ratio 1000 / 2000 gives 1500000 units,
    // 2.5 s.
    return t.convertScale(scale).multiplyByRatio(1000, thousandths(speed));
}

// `range` of `asset` laid at zero and played `speed` times as fast.
std::shared_ptr<Composition> scaledComposition(const std::shared_ptr<const Asset>& asset,
                                               const TimeRange& range, double speed,
                                               BLError* error) {
    // The negated test also turns away NaN; from 0.001 on, thousandths is at least 1, so the
    // divisor in scaledBy is never 0.
    if (!(speed >= 0.001)) {
        if (error) *error = BLUnitKit::exportFailedError();
        return nullptr;
    }
    auto c = Composition::create();
    if (auto err = c->insertTimeRange(range, asset, MediaTime::zero())) {
        if (error) *error = *err;
        return nullptr;
    }
    const MediaTime d = range.duration;
    // The whole inserted span [0, d) is stretched to d / speed.
    if (auto err = c->scaleTimeRange(TimeRange(MediaTime::zero(), d), scaledBy(d, speed))) {
        if (error) *error = *err;
        return nullptr;
    }
    return c;
}

}  // namespace

bool speedRecord(const BLModel& item, double speed, const SoundSettings& sound, BLUnitPars& record,
                 BLError* error) {
    auto c = scaledComposition(item.asset, item.cutRange, speed, error);
    if (!c) return false;
    record = BLUnitPars::whole(c);
    // The record covers the whole composition, which holds only the selection.
    record.isUseDefaultComposition = true;
    record.isMute = sound.mute;
    record.backSoundUrl = sound.backgroundSound;
    return true;
}

std::optional<SpeedPreview> speedPreview(const std::shared_ptr<const Asset>& asset,
                                         const TimeRange& selection, double speed, BLError* error) {
    if (!asset) {
        if (error) *error = BLUnitKit::exportFailedError();
        return std::nullopt;
    }
    SpeedPreview p;
    // The preview spans the whole movie, not only the selection.
    p.composition =
        scaledComposition(asset, TimeRange(MediaTime::zero(), asset->duration()), speed, error);
    if (!p.composition) return std::nullopt;
    // Each end is scaled on its own: a selection from 4 s to 10 s at speed 2 lies at 2 s to 5 s.
    p.selection =
        TimeRange::fromStartEnd(scaledBy(selection.start, speed), scaledBy(selection.end(), speed));
    return p;
}

std::optional<QRectF> cropAreaFromTopLeft(const Asset& asset, const QRectF& region, QString* why) {
    if (!(region.width() > 0) || !(region.height() > 0) || !(region.x() >= 0) ||
        !(region.y() >= 0)) {
        if (why) *why = QStringLiteral("the region needs a width and a height above 0");
        return std::nullopt;
    }
    // In a 1920x1080 picture, region (100, 50, 400, 300) from the top-left becomes y = 1080 - 50 -
    // 300 = 730 from the bottom.
    const QSizeF picture = BLUnitKit::videoSize(asset);
    if (region.x() + region.width() > picture.width() ||
        region.y() + region.height() > picture.height()) {
        if (why)
            *why = QStringLiteral("the region lies outside the %1x%2 picture")
                       .arg(picture.width())
                       .arg(picture.height());
        return std::nullopt;
    }
    // The engine counts from the bottom-left.
    return QRectF(region.x(), picture.height() - region.y() - region.height(), region.width(),
                  region.height());
}

// t starts at zero and after each item moves to the composition's duration, so the next item's
// parts begin where the composition then ends.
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
            // The loop has no break, so the last video track found is used, and every item's video
            // goes into that one track.
            for (auto& track : c->compositionTracks())
                if (track->mediaType() == MediaType::Video) video = track.get();
            if (!video) video = &c->addTrack(MediaType::Video);
            // Each clip keeps its own orientation when rendered; the track
            // reports the first clip's, which sets the joined picture's size.
            if (auto err = video->insertTimeRange(part, item->asset, vt.trackID, t))
                diagnostics::note(err->summary());
            // A track that ends at 0 or NaN is removed at once.
            if (!usable(*video)) c->removeTrack(video->trackID());
        }
        // The item's first sound track joins the first existing sound track; each further sound
        // track of the same item gets a new track of its own.
        bool firstSound = true;
        for (const auto& at : item->asset->tracksWithMediaType(MediaType::Audio)) {
            const TimeRange part = r.intersection(at.timeRange);
            if (!part.isValid() || part.duration <= MediaTime::zero()) continue;
            CompositionTrack* audio = nullptr;
            if (firstSound)
                for (auto& track : c->compositionTracks())
                    if (track->mediaType() == MediaType::Audio) {
                        audio = track.get();
                        break;
                    }
            if (!audio) audio = &c->addTrack(MediaType::Audio);
            firstSound = false;
            (void)audio->insertTimeRange(part, item->asset, at.trackID, t);
            // Errors from the insert above are dropped; a track left unusable is still removed
            // here.
            if (!usable(*audio)) c->removeTrack(audio->trackID());
        }
        t = c->duration();
    }
    return c;
}

BLUnitPars joinerRecord(const std::shared_ptr<Composition>& joined) {
    return BLUnitPars::whole(joined);
}

}  // namespace brindle::video_recipes
