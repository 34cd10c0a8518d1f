#pragma once

// Internal to the export session: a movie's pictures cut without re-encoding
// the middle. The coded pictures from the first clean keyframe in the range
// to the last are copied as they are; only the pictures before and after
// them are decoded and encoded again, with the source's codec and settings,
// so every picture of the range is there and nothing else is.

#include <memory>
#include <optional>
#include <string>

#include "ExportStreams.h"

namespace brindle {

struct SmartCutChoice {
    // Null when the cut cannot be made this way (or on an error).
    std::unique_ptr<OutputStream> stream;
    // One short line for the user: the route taken, or why the pictures go
    // through the full re-encode instead.
    std::string route;
};

// Decides whether the job's pictures can be cut fast and, when they can,
// adds their stream to the output. `error` is set only for a failure that
// ends the export (a stop); every other obstacle is a reason to fall back.
SmartCutChoice makeSmartCutStream(const StreamSetup& setup, std::optional<BLError>& error);

// Beside a fast cut's pictures: the source's AAC sound copied packet by
// packet, from the packet before the one the range starts in (an AAC packet
// needs its predecessor to decode) to the one it ends in, with the samples
// outside the range left out through the movie's edit list, so the sound is
// the source's to the sample without encoding it again. Null (no error) when
// the sound is not one AAC track of the file or the container keeps no edit
// list; the caller then encodes it.
std::unique_ptr<OutputStream> makeSoundCutStream(const StreamSetup& setup,
                                                 std::optional<BLError>& error);

}  // namespace brindle
