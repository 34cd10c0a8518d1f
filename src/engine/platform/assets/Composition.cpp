/*
 * Edits a composition as tracks of segments laid end to end from time zero, where each segment is
 * either a range of a source asset's track or empty time. Every track edit first puts a segment
 * boundary on the edit point with splitAt, then moves later segments with insertSegmentAt or
 * remaps them directly, and finally tidies up with mergeEmptyNeighbours. That last step drops
 * zero-length segments, joins neighbouring empty ones and trims trailing empty time. Composition
 * pairs source tracks with its own tracks by kind and order, and pads tracks that receive nothing
 * so later material stays aligned. It also answers the Asset queries by summarising its tracks and
 * their sources.
 */
#include "Composition.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace brindle {

namespace {

// Both insertTimeRange overloads use this check. It rejects a range that is not valid and an
// insertion time that is not numeric or lies before zero; nullopt means the arguments can be used.
std::optional<BLError> checkInsertArguments(const TimeRange& range, const MediaTime& at) {
    if (!range.isValid()) return BLError::operationFailed("the range to insert is not valid");
    if (!at.isNumeric() || at < MediaTime::zero())
        return BLError::operationFailed("the insertion time is not a time on the timeline");
    return std::nullopt;
}

// Counterclockwise degrees of a quarter-turn transform in y-down coordinates.
double rotationDegreesOf(const QTransform& t) {
    // The result is rounded to whole degrees, so a transform with small floating-point error still
    // reports an exact quarter turn.
    return std::round(std::atan2(-t.m12(), t.m11()) * 180.0 / M_PI);
}

}  // namespace

// Maps composition time to source time linearly. For example, with target [10,14) and source range
// [100,102), t=12 gives 100 + 2*2/4 = 101, so the source plays at half speed.
MediaTime CompositionSegment::sourceTimeAt(const MediaTime& t) const {
    return sourceRange.start +
           (t - target.start).multiplyByTimeRatio(sourceRange.duration, target.duration);
}

MediaTime CompositionTrack::end() const {
    // Segments are contiguous from zero, so the last segment's end is the track's end; a track
    // with no segments ends at zero.
    return segments_.empty() ? MediaTime::zero() : segments_.back().target.end();
}

// Only a segment that strictly contains t is split; a t on a boundary, before zero or past the end
// changes nothing. For example, target [0,10) with source [20,30) split at 4 gives a head of
// [0,4)/[20,24) and a tail of [4,10)/[24,30).
void CompositionTrack::splitAt(const MediaTime& t) {
    for (size_t i = 0; i < segments_.size(); ++i) {
        CompositionSegment& seg = segments_[i];
        if (!(seg.target.start < t && t < seg.target.end())) continue;
        CompositionSegment tail = seg;
        const MediaTime headLength = t - seg.target.start;
        // An empty segment has no source range to cut, so only its target is divided.
        if (!seg.isEmpty()) {
            const MediaTime sourceSplit = seg.sourceTimeAt(t);
            seg.sourceRange = TimeRange::fromStartEnd(seg.sourceRange.start, sourceSplit);
            tail.sourceRange = TimeRange::fromStartEnd(sourceSplit, tail.sourceRange.end());
        }
        seg.target.duration = headLength;
        tail.target = TimeRange::fromStartEnd(t, tail.target.end());
        // The tail goes right after its head to keep the list in time order; at most one segment
        // can contain t, so the loop stops here.
        segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
        return;
    }
}

// The segment's target start is overwritten, and only its duration is used. When at lies past the
// end, a gap first fills [end, at) so the new segment starts exactly at at.
void CompositionTrack::insertSegmentAt(CompositionSegment segment, const MediaTime& at) {
    const MediaTime length = segment.target.duration;
    if (at > end()) {
        CompositionSegment gap;
        gap.target = TimeRange::fromStartEnd(end(), at);
        segments_.push_back(gap);
    }
    // After the split, a boundary falls on at (or at is the end), so every segment found from pos
    // onward starts at or after at and can be moved as a whole.
    splitAt(at);
    auto pos = std::find_if(segments_.begin(), segments_.end(),
                            [&](const CompositionSegment& s) { return s.target.start >= at; });
    // Later segments move by the new segment's length before it goes in, so the track stays
    // contiguous with the new segment on [at, at+length).
    for (auto it = pos; it != segments_.end(); ++it) it->target.start = it->target.start + length;
    segment.target.start = at;
    segments_.insert(pos, std::move(segment));
}

// Rebuilds the list in order. Segments of zero or negative length vanish, and a run of empty
// segments becomes one covering the run, which relies on the segments being contiguous.
void CompositionTrack::mergeEmptyNeighbours() {
    std::vector<CompositionSegment> out;
    for (auto& seg : segments_) {
        if (seg.target.duration <= MediaTime::zero()) continue;
        if (seg.isEmpty() && !out.empty() && out.back().isEmpty()) {
            out.back().target = TimeRange::fromStartEnd(out.back().target.start, seg.target.end());
            continue;
        }
        out.push_back(seg);
    }
    // A track ends with its last material: trailing silence is not a segment.
    while (!out.empty() && out.back().isEmpty()) out.pop_back();
    segments_ = std::move(out);
}

std::optional<BLError> CompositionTrack::insertTimeRange(const TimeRange& sourceRange,
                                                         std::shared_ptr<const Asset> source,
                                                         int32_t sourceTrackID,
                                                         const MediaTime& at) {
    // All checks come before any change, so an error leaves the track untouched.
    if (auto err = checkInsertArguments(sourceRange, at)) return err;
    if (!source) return BLError::operationFailed("no source to insert from");
    const auto sourceTrack = source->trackWithID(sourceTrackID);
    if (!sourceTrack)
        return BLError::operationFailed("the source has no track " + std::to_string(sourceTrackID));
    if (sourceTrack->mediaType != mediaType_)
        return BLError::operationFailed("a " + std::string(mediaTypeName(sourceTrack->mediaType)) +
                                        " track cannot go into a " + mediaTypeName(mediaType_) +
                                        " track");
    // An empty range succeeds without change, but only after the source and media kind have been
    // checked.
    if (sourceRange.isEmpty()) return std::nullopt;

    // Size and transform are taken only for the first video insert into an empty track whose size
    // is unset. The frame rate, by contrast, is taken whenever it is still zero.
    if (naturalSize.isEmpty() && mediaType_ == MediaType::Video && segments_.empty()) {
        naturalSize = sourceTrack->naturalSize;
        preferredTransform = sourceTrack->preferredTransform;
    }
    if (nominalFrameRate == 0) nominalFrameRate = sourceTrack->nominalFrameRate;

    // Media where the source track has it, empty time where it does not.
    const TimeRange media = sourceRange.intersection(sourceTrack->timeRange);
    std::vector<CompositionSegment> pieces;
    auto addEmpty = [&](const MediaTime& from, const MediaTime& to) {
        if (to <= from) return;
        CompositionSegment gap;
        gap.target = TimeRange(MediaTime::zero(), to - from);
        pieces.push_back(gap);
    };
    // When there is no overlap, the whole range becomes one empty piece.
    if (media.duration.value == 0) {
        addEmpty(sourceRange.start, sourceRange.end());
    } else {
        addEmpty(sourceRange.start, media.start);
        CompositionSegment seg;
        seg.target = TimeRange(MediaTime::zero(), media.duration);
        // The source pointer is moved here because only this one piece needs it.
        seg.source = std::move(source);
        seg.sourceTrackID = sourceTrackID;
        seg.sourceRange = media;
        pieces.push_back(seg);
        addEmpty(media.end(), sourceRange.end());
    }
    // Each piece has a zero start; the cursor lays the pieces one after another from at, and
    // insertSegmentAt sets their real starts.
    MediaTime cursor = at;
    for (auto& piece : pieces) {
        const MediaTime length = piece.target.duration;
        insertSegmentAt(std::move(piece), cursor);
        cursor = cursor + length;
    }
    // This joins the new empty pieces to any empty time around them and drops empty time left at
    // the track's end.
    mergeEmptyNeighbours();
    return std::nullopt;
}

void CompositionTrack::insertEmptyTimeRange(const TimeRange& range) {
    // Empty time at or past the end is ignored, because trailing silence is not kept as a segment
    // anyway.
    if (!range.isValid() || range.isEmpty() || range.start >= end()) return;
    CompositionSegment gap;
    gap.target = TimeRange(range.start, range.duration);
    insertSegmentAt(gap, range.start);
    mergeEmptyNeighbours();
}

std::optional<BLError> CompositionTrack::scaleTimeRange(const TimeRange& range,
                                                        const MediaTime& toDuration) {
    if (!range.isValid() || range.isEmpty())
        return BLError::operationFailed("the range to scale is empty");
    if (!toDuration.isNumeric() || toDuration <= MediaTime::zero())
        return BLError::operationFailed("the new duration must be longer than zero");
    // A range starting at or past the end covers nothing on this track, so it succeeds unchanged.
    if (range.start >= end()) return std::nullopt;
    // Splitting at both edges makes every segment lie wholly before, inside or after the range.
    splitAt(range.start);
    splitAt(range.end());
    const MediaTime shift = toDuration - range.duration;
    const MediaTime rangeEnd = range.end();
    // Both ends of a segment go through the same mapping, so neighbours stay joined.
    auto map = [&](const MediaTime& t) {
        // The range end is mapped exactly instead of through the ratio, so rounding cannot leave a
        // gap before the shifted segments. For example, scaling [2,6) to 8 gives a shift of 4; t=4
        // maps to 2 + 2*8/4 = 6, and t=6 maps to 10.
        if (t == rangeEnd) return range.start + toDuration;
        return range.start + (t - range.start).multiplyByTimeRatio(toDuration, range.duration);
    };
    for (auto& seg : segments_) {
        if (seg.target.start >= rangeEnd) {
            seg.target.start = seg.target.start + shift;
        } else if (seg.target.start >= range.start) {
            // Only target times change. Source ranges stay as they were, so sourceTimeAt now plays
            // these segments faster or slower. Segments before range.start are left as they are.
            seg.target = TimeRange::fromStartEnd(map(seg.target.start), map(seg.target.end()));
        }
    }
    mergeEmptyNeighbours();
    return std::nullopt;
}

// This is a linear scan that returns the first segment whose target contains t, or null when none
// does.
const CompositionSegment* CompositionTrack::segmentForTime(const MediaTime& t) const {
    for (auto& seg : segments_)
        if (seg.target.containsTime(t)) return &seg;
    return nullptr;
}

bool CompositionTrack::checkConsistency(std::string* why) const {
    auto fail = [&](const std::string& reason) {
        if (why) *why = "track " + std::to_string(trackID_) + ": " + reason;
        return false;
    };
    MediaTime cursor = MediaTime::zero();
    for (size_t i = 0; i < segments_.size(); ++i) {
        const auto& seg = segments_[i];
        const std::string at = "segment " + std::to_string(i) + " ";
        if (!seg.target.isValid() || seg.target.isEmpty()) return fail(at + "has no length");
        // The cursor starts at zero, so this catches both gaps and overlaps between segments.
        if (seg.target.start != cursor) return fail(at + "does not start where the last ended");
        cursor = seg.target.end();
        if (seg.isEmpty()) continue;
        if (!seg.sourceRange.isValid() || seg.sourceRange.isEmpty())
            return fail(at + "has no source range");
        // A segment that is not empty has a non-null source, so the dereference is covered by the
        // isEmpty check above.
        const auto src = seg.source->trackWithID(seg.sourceTrackID);
        if (!src || src->mediaType != mediaType_) return fail(at + "has no matching source track");
    }
    if (!segments_.empty() && segments_.back().isEmpty()) return fail("ends with empty time");
    return true;
}

// Tracks are copied one by one into new objects, so the copy can be edited separately; segment
// sources stay shared through their shared_ptr.
Composition::Composition(const Composition& other) : Asset(other) {
    for (auto& t : other.tracks_) tracks_.push_back(std::make_unique<CompositionTrack>(*t));
}

CompositionTrack& Composition::addTrack(MediaType type, int32_t preferredTrackID) {
    int32_t id = preferredTrackID;
    // A non-positive or already taken id falls back to one more than the largest existing id, with
    // 1 as the minimum. For example, ids 1 and 3 give 4.
    if (id <= 0 || track(id)) {
        id = 1;
        for (auto& t : tracks_) id = std::max(id, t->trackID() + 1);
    }
    tracks_.push_back(std::make_unique<CompositionTrack>(id, type));
    return *tracks_.back();
}

bool Composition::removeTrack(int32_t trackID) {
    auto it = std::find_if(tracks_.begin(), tracks_.end(),
                           [&](const auto& t) { return t->trackID() == trackID; });
    if (it == tracks_.end()) return false;
    tracks_.erase(it);
    return true;
}

CompositionTrack* Composition::track(int32_t trackID) {
    for (auto& t : tracks_)
        if (t->trackID() == trackID) return t.get();
    return nullptr;
}

const CompositionTrack* Composition::track(int32_t trackID) const {
    // The const overload reuses the mutable lookup and hands back the pointer as const.
    return const_cast<Composition*>(this)->track(trackID);
}

std::optional<BLError> Composition::insertTimeRange(const TimeRange& range,
                                                    const std::shared_ptr<const Asset>& source,
                                                    const MediaTime& at) {
    if (auto err = checkInsertArguments(range, at)) return err;
    if (!source) return BLError::operationFailed("no source to insert from");
    if (range.isEmpty()) return std::nullopt;

    // Decide every destination before changing anything, so a failure leaves
    // the composition as it was.
    const auto sourceTracks = source->tracks();
    std::vector<CompositionTrack*> destinations;
    std::set<int32_t> used;
    int videoSeen = 0, audioSeen = 0;
    for (const auto& st : sourceTracks) {
        // Any non-video kind counts as audio when tracks are paired by position.
        int& seen = st.mediaType == MediaType::Video ? videoSeen : audioSeen;
        int n = seen++;
        CompositionTrack* dest = nullptr;
        for (auto& t : tracks_) {
            if (t->mediaType() != st.mediaType) continue;
            if (n-- == 0) {
                dest = t.get();
                break;
            }
        }
        // A null entry means that no composition track of that kind is left at that position; one
        // is added in the next loop.
        destinations.push_back(dest);
    }
    for (size_t i = 0; i < sourceTracks.size(); ++i) {
        CompositionTrack* dest = destinations[i];
        // addTrack appends to tracks_, but the destinations already recorded stay valid because
        // each track is held by unique_ptr.
        if (!dest) dest = &addTrack(sourceTracks[i].mediaType);
        used.insert(dest->trackID());
        if (auto err = dest->insertTimeRange(range, source, sourceTracks[i].trackID, at))
            return err;
    }
    // Tracks that received nothing get the same stretch of empty time, so their later material
    // moves with the rest. A track that ends at or before at is unchanged.
    for (auto& t : tracks_)
        if (!used.count(t->trackID())) t->insertEmptyTimeRange(TimeRange(at, range.duration));
    return std::nullopt;
}

void Composition::insertEmptyTimeRange(const TimeRange& range) {
    for (auto& t : tracks_) t->insertEmptyTimeRange(range);
}

std::optional<BLError> Composition::scaleTimeRange(const TimeRange& range,
                                                   const MediaTime& toDuration) {
    // Every track checks the same arguments before changing anything, so either the first track
    // fails with nothing changed or no track fails. A composition with no tracks always succeeds.
    for (auto& t : tracks_)
        if (auto err = t->scaleTimeRange(range, toDuration)) return err;
    return std::nullopt;
}

MediaTime Composition::duration() const {
    MediaTime longest = MediaTime::zero();
    for (auto& t : tracks_) longest = max(longest, t->end());
    return longest;
}

std::vector<AssetTrack> Composition::tracks() const {
    std::vector<AssetTrack> out;
    for (auto& t : tracks_) {
        AssetTrack a;
        a.trackID = t->trackID();
        a.mediaType = t->mediaType();
        a.timeRange = t->timeRange();
        a.naturalSize = t->naturalSize;
        a.preferredTransform = t->preferredTransform;
        a.rotationDegrees = rotationDegreesOf(t->preferredTransform);
        a.nominalFrameRate = t->nominalFrameRate;
        // Codec, sample rate and channel count come from the source track of the first media
        // segment. A track without media keeps the AssetTrack defaults for these.
        for (auto& seg : t->segments()) {
            if (seg.isEmpty()) continue;
            if (auto src = seg.source->trackWithID(seg.sourceTrackID)) {
                a.codec = src->codec;
                a.sampleRate = src->sampleRate;
                a.channelCount = src->channelCount;
            }
            break;
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Empty segments have no source to read, so a composition without any media counts as readable.
bool Composition::isReadable() const {
    for (auto& t : tracks_)
        for (auto& seg : t->segments())
            if (!seg.isEmpty() && !seg.source->isReadable()) return false;
    return true;
}

std::vector<std::string> Composition::sourceFiles() const {
    std::vector<std::string> out;
    for (auto& t : tracks_)
        for (auto& seg : t->segments()) {
            if (seg.isEmpty()) continue;
            for (auto& f : seg.source->sourceFiles())
                if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
        }
    return out;
}

bool Composition::checkConsistency(std::string* why) const {
    std::set<int32_t> ids;
    for (auto& t : tracks_) {
        // Ids must be positive and unique before each track's own segment check is run.
        if (t->trackID() <= 0 || !ids.insert(t->trackID()).second) {
            if (why) *why = "track id " + std::to_string(t->trackID()) + " is not unique";
            return false;
        }
        if (!t->checkConsistency(why)) return false;
    }
    return true;
}

}  // namespace brindle
