#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "BLError.h"

namespace brindle {

// Writes every sound track of `source`, mixed, as a 16-bit little-endian WAV
// file of `sampleRate` and `channels`, replacing `destination` only when the
// new file is complete. Blocks until done.
std::optional<BLError> writeSoundAsWav(const QString& source, const QString& destination,
                                       int sampleRate, int channels);

}  // namespace brindle
