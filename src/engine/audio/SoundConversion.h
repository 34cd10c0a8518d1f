#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "BLError.h"
#include "StopToken.h"

namespace brindle {

// Writes every sound track of `source`, mixed, as a 16-bit little-endian WAV
// file of `sampleRate` and `channels` (either 0: the source's own highest
// rate or most channels), replacing `destination` only when the
// new file is complete. Blocks until done; `stop` ends it early (the
// stopped error, nothing written).
std::optional<BLError> writeSoundAsWav(const QString& source, const QString& destination,
                                       int sampleRate, int channels, const StopToken& stop = {});

}  // namespace brindle
