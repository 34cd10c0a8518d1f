#pragma once

#include <QUrl>

#include <functional>
#include <optional>

#include "BLError.h"

namespace brindle {

// Converts every sound track of a media file, mixed, to 8000 Hz stereo 16-bit
// little-endian PCM in a WAV file.
class BLConverter {
  public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kChannels = 2;

    // Returns at once; the work runs on its own thread and `completed` is
    // called exactly once there, with the error when the conversion failed.
    static void convetM4aToWav(const QUrl& source, const QUrl& wavUrl,
                               std::function<void(std::optional<BLError>)> completed);
};

}  // namespace brindle
