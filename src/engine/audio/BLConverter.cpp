/*
 * Hands the conversion, at the class's fixed 8000 Hz stereo, to a background thread that notes any
 * failure and then calls `completed`.
 */
#include "BLConverter.h"

#include <cstdio>

#include "Background.h"
#include "SoundConversion.h"
#include "Diagnostics.h"

namespace brindle {

void BLConverter::convetM4aToWav(const QUrl& source, const QUrl& wavUrl,
                                 std::function<void(std::optional<BLError>)> completed) {
    runInBackground([source, wavUrl, completed = std::move(completed)] {
        auto error =
            writeSoundAsWav(source.toLocalFile(), wavUrl.toLocalFile(), kSampleRate, kChannels);
        if (error) diagnostics::note(error->summary());
        // An empty callback is skipped.
        if (completed) completed(error);
    });
}

}  // namespace brindle
