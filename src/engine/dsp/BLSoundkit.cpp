/*
 * Both entry points run BLAudioChanger::xchange on the caller's thread and return its 1 or 0
 * unchanged.
 */
#include "BLSoundkit.h"

#include "BLAudioChanger.h"

namespace brindle {

int BLSoundkit::changer(const std::string& inFileName, const std::string& outFileName, double tempo,
                        double pitch, double rate, const StopToken& stop) {
    return BLAudioChanger::xchange(inFileName, outFileName, stop, tempo, pitch, rate);
}

int BLSoundkit::wav_to_statand(const std::string& inFileName, const std::string& outFileName) {
    // A tempo of 1 with zero pitch and rate changes no sound, so only the rewrite in the writer's
    // layout remains.
    return BLAudioChanger::xchange(inFileName, outFileName, StopToken(), 1.0, 0.0, 0.0);
}

}  // namespace brindle
