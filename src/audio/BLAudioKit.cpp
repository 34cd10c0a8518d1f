/*
 * Makes a WAV copy of a range of a media asset in a work folder, through a chain of asynchronous
 * exports. The first step exports straight to the temporary WAV. If that fails and no stop was
 * asked for, the range is exported to M4A, converted to a second WAV, and that file is exported
 * again to the temporary WAV. The completion receives nullopt on success, or the error from the
 * stage that ended the chain. Noise reduction runs synchronously from an input file into the noise
 * WAV in the same folder.
 */
#include "BLAudioKit.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "BLConverter.h"
#include "NoiseReduction.h"

namespace brindle {

namespace {

// The result is ignored, so a path with no file there is not an error.
void removeIfPresent(const QString& path) {
    QFile::remove(path);
}

// The record for the asset and range from BLUnitPars::of, redirected to write `path` in the given
// file type.
BLUnitPars wavRecord(const std::shared_ptr<const Asset>& asset, const TimeRange& range,
                     const QString& path, const FileType& type) {
    BLUnitPars r = BLUnitPars::of(asset, range);
    r.url = QUrl::fromLocalFile(path);
    r.type = type;
    return r;
}

}  // namespace

// The folder is created if it is missing; its path is returned even when mkpath fails.
QString BLAudioKit::defaultWorkFolder() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString BLAudioKit::workFile(const QString& folder, const char* name) {
    return QDir(folder).filePath(QString::fromLatin1(name));
}

QUrl BLAudioKit::noiseFileUrl(const QString& folder) {
    return QUrl::fromLocalFile(workFile(folder, kNoiseWav));
}

void BLAudioKit::prepareWav(WavPreparation job) {
    const QString temp = workFile(job.folder, kTempWav);
    removeIfPresent(temp);
    // With this flag set, the direct export is skipped and the fallback route runs as if that
    // export had failed with exportFailedError.
    if (job.failDirectExport) {
        continueWavPreparation(BLUnitKit::exportFailedError(), std::move(job));
        return;
    }
    const BLUnitPars record = wavRecord(job.asset, job.range, temp, filetype::WAVE);
    // Copied before the call because the lambda moves `job`, and the order in which arguments are
    // evaluated is unspecified.
    auto stop = job.stop;
    auto progress = job.progress;
    BLUnitKit::exportMedia(record, stop, progress,
                           [job = std::move(job)](std::optional<BLError> error) mutable {
                               continueWavPreparation(std::move(error), std::move(job));
                           });
}

void BLAudioKit::continueWavPreparation(std::optional<BLError> firstExportError,
                                        WavPreparation job) {
    // No error means the direct export already wrote the temporary WAV.
    if (!firstExportError) {
        if (job.completion) job.completion(std::nullopt);
        return;
    }
    // A stop ends the job; it does not call for another route.
    if (job.stop && job.stop->boolValue.load()) {
        if (job.completion) job.completion(firstExportError);
        return;
    }
    const QString m4a = workFile(job.folder, kTempM4a);
    removeIfPresent(m4a);
    const BLUnitPars record = wavRecord(job.asset, job.range, m4a, filetype::AppleM4A);
    // Copied out for the same reason as in prepareWav: `job` is moved into the callback.
    auto stop = job.stop;
    auto progress = job.progress;
    BLUnitKit::exportMedia(
        record, stop, progress, [job = std::move(job), m4a](std::optional<BLError> error) mutable {
            if (error) {
                if (job.completion) job.completion(error);
                return;
            }
            const QString temp2 = workFile(job.folder, kTemp2Wav);
            removeIfPresent(temp2);
            BLConverter::convetM4aToWav(
                QUrl::fromLocalFile(m4a), QUrl::fromLocalFile(temp2),
                [job = std::move(job), temp2](std::optional<BLError> converted) mutable {
                    // Any failure of the conversion is reported as wavRequiredError, not as the
                    // converter's own error.
                    if (converted) {
                        if (job.completion) job.completion(BLUnitKit::wavRequiredError());
                        return;
                    }
                    const QString temp = workFile(job.folder, kTempWav);
                    removeIfPresent(temp);
                    // The converted file is exported over its whole duration into the temporary
                    // WAV, with no progress reporting on this last pass.
                    auto asset = FileAsset::open(temp2.toStdString());
                    const BLUnitPars again =
                        wavRecord(asset, TimeRange(MediaTime::zero(), asset->duration()), temp,
                                  filetype::WAVE);
                    BLUnitKit::exportMedia(again, job.stop, nullptr,
                                           [job, temp2](std::optional<BLError> last) {
                                               // Gone before the caller looks.
                                               removeIfPresent(temp2);
                                               if (job.completion) job.completion(last);
                                           });
                });
        });
}

void BLAudioKit::runNoiseReduction(const QString& folder, const QString& inputPath,
                                   const std::function<void(bool, QUrl)>& continuation) {
    const QUrl noise = noiseFileUrl(folder);
    // Any earlier noise file is removed first, so a failed run cannot leave an old result at the
    // URL handed on.
    removeIfPresent(noise.toLocalFile());
    const int result = nr_process_file(QFile::encodeName(inputPath).constData(),
                                       QFile::encodeName(noise.toLocalFile()).constData());
    // Only a positive result counts as success. The noise URL is passed in every case, and the
    // continuation runs before this function returns.
    if (continuation) continuation(result > 0, noise);
}

}  // namespace brindle
