#pragma once

// Internal to the platform layer (the file probe): where the streams of a file
// end when its container does not say, e.g. Matroska written live or to a pipe.

#include <map>
#include <string>
#include <vector>

#include "FfmpegHandles.h"
#include "MediaTime.h"

namespace brindle::ff {

// The end of the last packet (timestamp + duration, on the container's own
// clock) of each of `streams`, for the file at `path` that `probed` has open
// with its stream layout read. The end of the file is read first, through a
// reader of its own over a window of bytes that widens a few times while a
// stream has no timestamped packet in it; what that does not settle comes from
// reading the whole file through `probed`, which is then left at its end. A
// stream without any timestamped packet is missing from the result.
std::map<int, MediaTime> findStreamEnds(AVFormatContext* probed, const std::string& path,
                                        const std::vector<int>& streams);

}  // namespace brindle::ff
