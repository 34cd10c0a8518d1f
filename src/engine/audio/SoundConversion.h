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

// Whether a sound job's `destination` is written as WAV (its extension says
// so, or names no other sound format); else writeSoundAs writes it.
bool writesWav(const QString& destination);

// Writes the sound file `source` (a work file) to `destination` in the format
// its extension names (M4A as AAC, AIFF, AIFC or MP3), replacing it only when
// the new file is complete. Blocks until done; `progress` gets the share done;
// `stop` ends it early (the stopped error, nothing written).
std::optional<BLError> writeSoundAs(const QString& source, const QString& destination,
                                    const StopToken& stop = {},
                                    const std::function<void(float)>& progress = {});

}  // namespace brindle
