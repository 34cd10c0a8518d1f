#pragma once

#include <QUrl>

namespace brindle {

// Brings a sound file (MP3 in practice) to the 44 100 Hz, mono, 16-bit WAV
// the noise reducer takes.
class Convert_mp3_wav {
  public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 1;

    // True when the whole file was converted; an existing destination is
    // replaced, and left alone when the conversion fails.
    static bool convertToWav(const QUrl& source, const QUrl& destination);
};

}  // namespace brindle
