#include "Convert_mp3_wav.h"

#include <cstdio>

#include "SoundConversion.h"

namespace brindle {

bool Convert_mp3_wav::convertToWav(const QUrl& source, const QUrl& destination) {
    const auto error =
        writeSoundAsWav(source.toLocalFile(), destination.toLocalFile(), kSampleRate, kChannels);
    if (error) std::fprintf(stderr, "brindle: %s\n", error->summary().c_str());
    return !error;
}

}  // namespace brindle
