#include "SoundConversion.h"

#include <algorithm>
#include <future>

#include "ExportSession.h"

namespace brindle {

std::optional<BLError> writeSoundAsWav(const QString& source, const QString& destination,
                                       int sampleRate, int channels, const StopToken& stop) {
    auto asset = FileAsset::open(source.toStdString());
    if (!asset->isReadable())
        return BLError::operationFailed(source.toStdString() + ": " + asset->loadError());
    // Unset, the source's own: its highest rate and most channels.
    if (sampleRate <= 0 || channels <= 0) {
        int rate = 0, most = 0;
        for (const AssetTrack& t : asset->tracksWithMediaType(MediaType::Audio)) {
            rate = std::max(rate, t.sampleRate);
            most = std::max(most, t.channelCount);
        }
        if (sampleRate <= 0) sampleRate = rate;
        if (channels <= 0) channels = most;
    }
    auto session = ExportSession::create(asset, ExportPreset::Passthrough);
    session->outputPath = destination.toStdString();
    session->outputFileType = filetype::WAVE;
    session->audioOutputFormat = AudioOutputFormat{sampleRate, channels};
    if (stop.canStop()) session->stopToken = stop;
    std::promise<void> done;
    session->exportAsynchronously([&done] { done.set_value(); });
    done.get_future().wait();
    if (session->status() == ExportStatus::Completed) return std::nullopt;
    return session->error().value_or(BLError::operationFailed());
}

}  // namespace brindle
