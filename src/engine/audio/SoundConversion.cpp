#include "SoundConversion.h"

#include <future>

#include "ExportSession.h"

namespace brindle {

std::optional<BLError> writeSoundAsWav(const QString& source, const QString& destination,
                                       int sampleRate, int channels, const StopToken& stop) {
    auto asset = FileAsset::open(source.toStdString());
    if (!asset->isReadable())
        return BLError::operationFailed(source.toStdString() + ": " + asset->loadError());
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
