/*
 * Converts synchronously at the class's 44 100 Hz mono settings, warning on failure and reducing
 * the error to a bool.
 */
#include "Convert_mp3_wav.h"

#include <cstdio>

#include "SoundConversion.h"
#include "Diagnostics.h"

namespace brindle {

bool Convert_mp3_wav::convertToWav(const QUrl& source, const QUrl& destination) {
    const auto error =
        writeSoundAsWav(source.toLocalFile(), destination.toLocalFile(), kSampleRate, kChannels);
    if (error) diagnostics::warn(error->summary());
    return !error;
}

}  // namespace brindle
