#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Asset.h"
#include "BLError.h"

namespace brindle {

// A stretch of one stream of one file, laid on an output timeline. Readers of
// compositions (the renderers) work on these: nested compositions and scaled
// segments are already resolved.
struct TimelinePiece {
    std::shared_ptr<const FileAsset> file;
    int streamIndex = -1;
    const AssetTrack* track = nullptr;  // the file's track (owned by `file`)
    // On the file's asset timeline (0 = its first sample; add the file's
    // timelineOrigin for stream timestamps).
    TimeRange source;
    // On the output timeline, relative to the start of the rendered range. Its
    // duration differs from `source`'s when the piece plays faster or slower.
    TimeRange target;

    // source duration / target duration: 2.0 plays twice as fast.
    double speed() const { return source.duration.seconds() / target.duration.seconds(); }
    // The file time shown at output time `t` (within `target`).
    MediaTime sourceTimeAt(const MediaTime& t) const;
};

// The pieces of `trackID` of `asset` that fall in `range`, in output order;
// stretches with no media (gaps, the end of a short track) have no piece.
// Fails when a source is neither a file nor a composition of files.
std::optional<BLError> resolveTrack(const Asset& asset, int32_t trackID, const TimeRange& range,
                                    std::vector<TimelinePiece>& pieces);

}  // namespace brindle
