#pragma once

#include <vector>

#include "Asset.h"
#include "MediaTime.h"
#include "StopToken.h"

namespace brindle {

// Where a fast cut of a file's picture track copies from: the times its clean
// keyframes (IDR, IRAP) show at on the file's timeline, in order, without
// those an edit list hides. Reads the track's packets once; decodes nothing.
// Empty when its pictures cannot be cut fast (another codec, turned
// pictures), when it cannot be read, or when stopped.
std::vector<MediaTime> cutPoints(const FileAsset& file, const AssetTrack& track,
                                 const StopToken& stop = {});

}  // namespace brindle
