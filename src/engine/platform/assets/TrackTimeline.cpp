/*
 * Flattens one track of an asset over a requested range into pieces, each naming a file stream, a
 * source range and where it lands on a timeline starting at zero. resolveTrack maps the range onto
 * [0, duration), and resolveInto recurses through compositions. At each level it chains a
 * segment's source mapping with the current window mapping until it reaches a file asset. Empty
 * time produces no piece, so the pieces can leave gaps.
 */
#include "TrackTimeline.h"

#include "Composition.h"

namespace brindle {

namespace {

// Lays the part of `asset`'s track within `sourceWindow` onto `targetWindow`
// (same proportion), appending pieces.
std::optional<BLError> resolveInto(const Asset& asset, int32_t trackID,
                                   const TimeRange& sourceWindow, const TimeRange& targetWindow,
                                   std::vector<TimelinePiece>& pieces, int depth) {
    // The depth limit ends the recursion for a composition that reaches itself through its
    // segments, or for a chain of more than 16 levels.
    if (depth > 16) return BLError::operationFailed("compositions nested too deeply");
    // This maps the window proportionally. For example, sourceWindow [10,20) onto target [0,5)
    // sends s=14 to 0 + 4*5/10 = 2.
    auto toTarget = [&](const MediaTime& s) {
        return targetWindow.start +
               (s - sourceWindow.start)
                   .multiplyByTimeRatio(targetWindow.duration, sourceWindow.duration);
    };

    if (auto* file = dynamic_cast<const FileAsset*>(&asset)) {
        // The piece holds a shared owner, so the file outlives the resolution.
        std::shared_ptr<const FileAsset> owner = file->shared_from_this();
        const AssetTrack* track = nullptr;
        // The loop does not stop at a match, so the last track with this id is the one used.
        for (const auto& t : owner->trackList())
            if (t.trackID == trackID) track = &t;
        if (!track)
            return BLError::operationFailed("the file has no track " + std::to_string(trackID));
        const TimeRange media = sourceWindow.intersection(track->timeRange);
        // A window wholly outside the file track's time range yields no piece but still succeeds.
        if (media.duration.value <= 0) return std::nullopt;
        TimelinePiece piece;
        piece.file = owner;
        piece.streamIndex = track->streamIndex;
        piece.track = track;
        piece.source = media;
        piece.target = TimeRange::fromStartEnd(toTarget(media.start), toTarget(media.end()));
        // A piece whose target rounds to zero length is dropped.
        if (piece.target.duration.value > 0) pieces.push_back(std::move(piece));
        return std::nullopt;
    }

    if (auto* comp = dynamic_cast<const Composition*>(&asset)) {
        const CompositionTrack* track = comp->track(trackID);
        if (!track)
            return BLError::operationFailed("the composition has no track " +
                                            std::to_string(trackID));
        for (const auto& seg : track->segments()) {
            if (seg.isEmpty()) continue;
            // The segment's target and the window are both in this composition's time, so their
            // overlap is the part to resolve.
            const TimeRange part = seg.target.intersection(sourceWindow);
            if (part.duration.value <= 0) continue;
            // inner is the overlap in the segment's source time and outer is the same overlap on
            // the final timeline; recursing with these chains both mappings.
            const TimeRange inner =
                TimeRange::fromStartEnd(seg.sourceTimeAt(part.start), seg.sourceTimeAt(part.end()));
            const TimeRange outer =
                TimeRange::fromStartEnd(toTarget(part.start), toTarget(part.end()));
            if (inner.duration.value <= 0 || outer.duration.value <= 0) continue;
            if (auto err =
                    resolveInto(*seg.source, seg.sourceTrackID, inner, outer, pieces, depth + 1))
                return err;
        }
        return std::nullopt;
    }
    return BLError::operationFailed("a source that is neither a file nor a composition");
}

}  // namespace

MediaTime TimelinePiece::sourceTimeAt(const MediaTime& t) const {
    return source.start + (t - target.start).multiplyByTimeRatio(source.duration, target.duration);
}

std::optional<BLError> resolveTrack(const Asset& asset, int32_t trackID, const TimeRange& range,
                                    std::vector<TimelinePiece>& pieces) {
    if (!range.isValid()) return BLError::operationFailed("the time range is not valid");
    // The requested range becomes the source window and is laid onto a timeline of the same length
    // starting at zero.
    return resolveInto(asset, trackID, range, TimeRange(MediaTime::zero(), range.duration), pieces,
                       0);
}

}  // namespace brindle
