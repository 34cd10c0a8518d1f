#pragma once

// Internal to the export session: beside a fast cut's pictures, the source's
// AAC sound copied packet by packet, from the packet before the one the range
// starts in (an AAC packet needs its predecessor to decode) to the one it ends
// in, with the samples outside the range left out through the movie's edit
// list, so the sound is the source's to the sample without encoding it again.

#include <memory>
#include <optional>
#include <string>

#include "ExportStreams.h"

namespace brindle {

// Null (no error) when the sound is not one AAC track of the file or the
// container keeps no edit list, or when a packet to be copied does not
// decode (`refused` then says so); the caller then encodes it.
std::unique_ptr<OutputStream> makeSoundCutStream(const StreamSetup& setup, std::string& refused,
                                                 std::optional<BLError>& error);

}  // namespace brindle
