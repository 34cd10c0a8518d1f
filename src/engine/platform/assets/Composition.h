#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Asset.h"
#include "BLError.h"

namespace brindle {

// A piece of a composition track: a range of a source track laid on the
// composition's timeline, or an empty stretch (no source).
struct CompositionSegment {
    TimeRange target;                     // on the composition's timeline
    std::shared_ptr<const Asset> source;  // null for an empty segment
    int32_t sourceTrackID = 0;
    // On the source's timeline. Its duration differs from the target's when the
    // segment has been scaled.
    TimeRange sourceRange;

    bool isEmpty() const { return source == nullptr; }
    // The source time shown at composition time `t` (t within `target`).
    MediaTime sourceTimeAt(const MediaTime& t) const;
};

// One track of a composition: segments laid end to end from time zero.
class CompositionTrack {
  public:
    CompositionTrack(int32_t trackID, MediaType type) : trackID_(trackID), mediaType_(type) {}

    int32_t trackID() const { return trackID_; }
    MediaType mediaType() const { return mediaType_; }
    const std::vector<CompositionSegment>& segments() const { return segments_; }
    MediaTime end() const;
    TimeRange timeRange() const { return TimeRange(MediaTime::zero(), end()); }

    // Taken from the first source track inserted; callers may set their own.
    QSizeF naturalSize;
    QTransform preferredTransform;
    double nominalFrameRate = 0;

    // Lays `sourceRange` of the source track at `at`, moving later material by
    // its duration. A time past the end leaves an empty stretch before it. The
    // part of the range outside the source track becomes empty time, so the
    // track always grows by exactly the range's duration.
    std::optional<BLError> insertTimeRange(const TimeRange& sourceRange,
                                           std::shared_ptr<const Asset> source,
                                           int32_t sourceTrackID, const MediaTime& at);
    void insertEmptyTimeRange(const TimeRange& range);
    // Stretches or squeezes what lies in `range` to `toDuration`; later material moves.
    std::optional<BLError> scaleTimeRange(const TimeRange& range, const MediaTime& toDuration);
    // The segment under composition time `t`, or null past the end.
    const CompositionSegment* segmentForTime(const MediaTime& t) const;

    // Segments are contiguous from zero, non-empty, and each media segment's
    // source range is valid. Returns false with the reason otherwise.
    bool checkConsistency(std::string* why = nullptr) const;

  private:
    // Splits the segment under `t` so that a segment boundary falls on `t`.
    void splitAt(const MediaTime& t);
    void insertSegmentAt(CompositionSegment segment, const MediaTime& at);
    void mergeEmptyNeighbours();

    int32_t trackID_;
    MediaType mediaType_;
    std::vector<CompositionSegment> segments_;
};

// An asset that can be edited: tracks built from ranges of other assets. Not
// thread-safe: hand a `copy()` to work that runs elsewhere.
class Composition final : public Asset {
  public:
    static std::shared_ptr<Composition> create() { return std::make_shared<Composition>(); }
    std::shared_ptr<Composition> copy() const { return std::make_shared<Composition>(*this); }

    // `preferredTrackID` 0 picks the next free id; a taken id also does.
    CompositionTrack& addTrack(MediaType type, int32_t preferredTrackID = 0);
    bool removeTrack(int32_t trackID);
    CompositionTrack* track(int32_t trackID);
    const CompositionTrack* track(int32_t trackID) const;
    const std::vector<std::unique_ptr<CompositionTrack>>& compositionTracks() const {
        return tracks_;
    }

    // Lays `range` of every track of `source` at `at`: the n-th source track of
    // a kind goes to the n-th composition track of that kind (added when
    // missing); tracks that get nothing get empty time, so all later material
    // moves together.
    std::optional<BLError> insertTimeRange(const TimeRange& range,
                                           const std::shared_ptr<const Asset>& source,
                                           const MediaTime& at);
    void insertEmptyTimeRange(const TimeRange& range);
    std::optional<BLError> scaleTimeRange(const TimeRange& range, const MediaTime& toDuration);

    // The end of the longest track.
    MediaTime duration() const override;
    std::vector<AssetTrack> tracks() const override;
    bool isReadable() const override;
    bool isExportable() const override { return isReadable(); }
    std::vector<std::string> sourceFiles() const override;

    bool checkConsistency(std::string* why = nullptr) const;

    Composition() = default;
    Composition(const Composition& other);
    Composition& operator=(const Composition&) = delete;

  private:
    std::vector<std::unique_ptr<CompositionTrack>> tracks_;
};

}  // namespace brindle
