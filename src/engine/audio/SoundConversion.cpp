/*
 * Two blocking writers over the export engine: writeSoundAsWav forces WAVE output at a given or
 * source-derived rate and channel count, while writeSoundAs takes its output type from the
 * destination's extension, and writesWav decides which of the two a destination needs. Both open
 * the source as a FileAsset, start the export asynchronously and wait on a promise that the
 * export's completion callback fulfils, so the calling thread is held until the engine finishes.
 */
#include "SoundConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <future>

#include "BLUnitKit.h"
#include "ExportSession.h"

namespace brindle {

std::optional<BLError> writeSoundAsWav(const QString& source, const QString& destination,
                                       int sampleRate, int channels, const StopToken& stop) {
    auto asset = FileAsset::open(source.toStdString());
    if (!asset->isReadable())
        return BLError::operationFailed(source.toStdString() + ": " + asset->loadError());
    // Unset, the source's own: its highest rate and most channels.
    if (sampleRate <= 0 || channels <= 0) {
        // Both maxima start at 0 and only the unset value is replaced: a call with 8000 and 0 on
        // tracks of 44100 Hz mono and 48000 Hz stereo keeps 8000 Hz and takes 2 channels. With no
        // audio tracks a zero value stays 0.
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
    // The promise is local and captured by reference; the wait on the next line keeps it alive
    // until the callback has set it.
    session->exportAsynchronously([&done] { done.set_value(); });
    done.get_future().wait();
    if (session->status() == ExportStatus::Completed) return std::nullopt;
    // A failed export that carries no error of its own still returns a generic failure, so a
    // status other than Completed never reads as success.
    return session->error().value_or(BLError::operationFailed());
}

bool writesWav(const QString& destination) {
    const QString suffix = QFileInfo(destination).suffix().toLower();
    static const QStringList others{QStringLiteral("m4a"), QStringLiteral("aif"),
                                    QStringLiteral("aiff"), QStringLiteral("aifc"),
                                    QStringLiteral("mp3")};
    // Any suffix not in this list, an unknown one or none at all, counts as WAV.
    return !others.contains(suffix);
}

std::optional<BLError> writeSoundAs(const QString& source, const QString& destination,
                                    const StopToken& stop,
                                    const std::function<void(float)>& progress) {
    auto asset = FileAsset::open(QFile::encodeName(source).toStdString());
    if (!asset->isReadable())
        return BLError::operationFailed(source.toStdString() + ": " + asset->loadError());
    QString suffix = QFileInfo(destination).suffix().toLower();
    if (suffix == QLatin1String("aiff")) suffix = QStringLiteral("aif");
    const FileType type = BLUnitKit::fileTypeForExtension(suffix.toStdString());
    // Only M4A destinations get the re-encoding preset; the other types go through passthrough
    // with the file type set on the session.
    auto session = ExportSession::create(
        asset, type == filetype::AppleM4A ? ExportPreset::AppleM4A : ExportPreset::Passthrough);
    session->outputPath = QFile::encodeName(destination).toStdString();
    session->outputFileType = type;
    if (stop.canStop()) session->stopToken = stop;
    std::promise<void> done;
    session->exportAsynchronously([&done] { done.set_value(); });
    auto finished = done.get_future();
    // Polls every 50 ms so progress is reported from this thread while the export runs; the final
    // 1.0 is sent only on success.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (progress) progress(session->progress());
    if (session->status() == ExportStatus::Completed) {
        if (progress) progress(1.0f);
        return std::nullopt;
    }
    return session->error().value_or(BLError::operationFailed());
}

}  // namespace brindle
