#pragma once

#include <string>

#include "StopToken.h"

namespace brindle {

// The entry points of the offline pitch and tempo processor. Both run on the
// caller's thread and return 1 on success, 0 on failure.
class BLSoundkit {
  public:
    // Rewrites the WAV file `inFileName` into `outFileName` (same rate, channels
    // and sample format) with `tempo` a factor (1 = unchanged), `pitch` in
    // semitones (0 = unchanged) and `rate` a change in percent (0 = unchanged).
    // `stop` is the caller's token (a BLBool's), which another thread may set
    // at any time; a default token cannot be stopped. A
    // stopped job returns 1 with a valid, shorter file: the caller tells a stop
    // from a finished job by its own flag.
    static int changer(const std::string& inFileName, const std::string& outFileName, double tempo,
                       double pitch, double rate, const StopToken& stop);

    // Rewrites any WAV the reader accepts in the writer's layout (56-byte
    // header, same rate, channels and sample format), unchanged otherwise.
    static int wav_to_statand(const std::string& inFileName, const std::string& outFileName);

    BLSoundkit() = delete;
};

}  // namespace brindle
