/*
 * Keeps a work folder for each process under the app's data folder, and removes folders left
 * behind by processes that no longer run. Its main job turns an asset range into a WAV work file
 * by trying routes in order. The first copies the PCM samples directly behind a header that the
 * engine writes for a short sample. If that fails, the engine exports to WAV. If that fails too,
 * the engine exports to M4A, the result is converted back to WAV, and that WAV is exported once
 * more. Each step moves the same WavPreparation job on to the next, and each route ends by calling
 * the job's completion, if one is set. The noise-reduction wrappers write to a fixed noise file in
 * the folder and report success as a result above zero.
 */
#include "BLAudioKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>

#include <signal.h>

#include "BLConverter.h"
#include "Background.h"
#include "ExportSession.h"
#include "NoiseReduction.h"
#include "OutputFile.h"
#include "WavDirectCopy.h"

namespace brindle {

namespace {

void removeIfPresent(const QString& path) {
    QFile::remove(path);
}

// Frames of the source the engine exports to show its header.
constexpr std::uint64_t kFormatSampleFrames = 64;

// Tells apart the passing files of the jobs of one process.
unsigned nextWorkNumber() {
    // The static atomic is shared by every thread, and post-increment hands out 0, 1, 2 and so on,
    // so concurrent jobs never get the same number.
    static std::atomic<unsigned> counter{0};
    return counter++;
}

BLUnitPars wavRecord(const std::shared_ptr<const Asset>& asset, const TimeRange& range,
                     const QString& path, const FileType& type) {
    // The url and type are replaced, so the engine exports the asset over the given range into the
    // file at path.
    BLUnitPars r = BLUnitPars::of(asset, range);
    r.url = QUrl::fromLocalFile(path);
    r.type = type;
    return r;
}

}  // namespace

QString BLAudioKit::dataFolder() {
    // mkpath runs on every call so callers can write at once; its result is not checked.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/brindle");
    QDir().mkpath(dir);
    return dir;
}

namespace {
const QString kWorkPrefix = QStringLiteral("work-");
}

QString BLAudioKit::defaultWorkFolder() {
    // The folder name is the prefix followed by this process's pid, for example work-4321;
    // clearAbandonedWorkFolders parses that pid back out of the name.
    const QString dir =
        QDir(dataFolder())
            .filePath(kWorkPrefix + QString::number(QCoreApplication::applicationPid()));
    QDir().mkpath(dir);
    return dir;
}

void BLAudioKit::removeWorkFolder() {
    const QString dir =
        QDir(dataFolder())
            .filePath(kWorkPrefix + QString::number(QCoreApplication::applicationPid()));
    // The path is derived the same way defaultWorkFolder derives it instead of being stored, so
    // both always agree for one process.
    QDir(dir).removeRecursively();
}

int BLAudioKit::clearAbandonedWorkFolders() {
    int cleared = 0;
    const QDir data(dataFolder());
    // Older versions kept their work files in data folder/brindle.
    if (QDir old(data.filePath(QStringLiteral("brindle"))); old.exists() && old.removeRecursively())
        ++cleared;
    const QStringList folders =
        data.entryList({kWorkPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        bool ok = false;
        // The whole suffix must parse as a positive integer, so names such as work-abc or work-0
        // are skipped.
        const qint64 pid = name.mid(kWorkPrefix.size()).toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        // Alive, or someone else's: kill(pid, 0) fails with ESRCH only for a
        // process that no longer exists.
        if (pid == QCoreApplication::applicationPid()) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        if (QDir(data.filePath(name)).removeRecursively()) ++cleared;
    }
    // The count includes the older folder when it is removed, as well as each dead process's
    // folder.
    return cleared;
}

QString BLAudioKit::workFile(const QString& folder, const char* name) {
    return QDir(folder).filePath(QString::fromLatin1(name));
}

QUrl BLAudioKit::noiseFileUrl(const QString& folder) {
    return QUrl::fromLocalFile(workFile(folder, kNoiseWav));
}

void BLAudioKit::prepareWav(WavPreparation job) {
    const QString temp = workFile(job.folder, kTempWav);
    // The temp file is removed first, so a file from an earlier run cannot pass for this job's
    // output.
    removeIfPresent(temp);
    // The direct routes are skipped, and the fallback runs as though the WAV export had failed.
    if (job.failDirectExport) {
        continueWavPreparation(BLUnitKit::exportFailedError(), std::move(job));
        return;
    }
    // A true result means copySamples has taken the job and will finish it; a false result leaves
    // the job intact for exportWav.
    if (job.allowSampleCopy && copySamples(job)) return;
    exportWav(std::move(job));
}

void BLAudioKit::exportWav(WavPreparation job) {
    const QString temp = workFile(job.folder, kTempWav);
    const BLUnitPars record = wavRecord(job.asset, job.range, temp, filetype::WAVE);
    // stop and progress are copied out before the lambda's init-capture moves the job, because the
    // order in which arguments are evaluated is unspecified.
    auto stop = job.stop;
    auto progress = job.progress;
    BLUnitKit::exportMedia(record, stop, progress,
                           [job = std::move(job)](std::optional<BLError> error) mutable {
                               continueWavPreparation(std::move(error), std::move(job));
                           });
}

bool BLAudioKit::copySamples(WavPreparation& job) {
    // Only where the engine would pass the packets through unchanged: the whole
    // of a WAV file with one PCM track.
    const auto* file = dynamic_cast<const FileAsset*>(job.asset.get());
    // The file qualifies only if its container is wav, its timeline starts at zero, and the range
    // starts at zero and reaches at least the file's duration.
    if (!file || file->formatName() != "wav" || file->timelineOrigin() != MediaTime::zero() ||
        job.range.start != MediaTime::zero() || job.range.end() < file->duration())
        return false;
    const auto tracks = file->tracksWithMediaType(MediaType::Audio);
    if (tracks.size() != 1 || tracks.front().codec.rfind("pcm_", 0) != 0) return false;
    // The rest reads and writes files: not on the caller's (perhaps the
    // window's) thread. Whatever does not go as planned leaves it to the engine.
    std::string source = file->path();
    // The job is moved into the background task here, so the caller's copy is moved-from; that is
    // why true is returned whatever the task later does.
    runJobInBackground([job = std::move(job), source = std::move(source)]() mutable {
        const std::optional<wavcopy::PcmLayout> layout = wavcopy::readPcmLayout(source);
        // This and the later early returns hand the job to the engine export, which then runs on
        // the background thread.
        if (!layout) return exportWav(std::move(job));
        // A few frames of the same format, through the engine, show the header
        // it writes. Names of their own, so nothing else in the folder is touched.
        const QString tag = QStringLiteral(".temp-format-%1-%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(nextWorkNumber());
        const QString sampleIn = workFile(job.folder, qPrintable(tag + QStringLiteral("-in.wav")));
        const QString sampleOut =
            workFile(job.folder, qPrintable(tag + QStringLiteral("-out.wav")));
        // The sample holds at most 64 frames, or fewer if the data is shorter; for example, 100
        // data bytes with a blockAlign of 4 gives 25 frames, which is 100 bytes copied.
        const std::uint64_t frames = std::min<std::uint64_t>(
            kFormatSampleFrames,
            layout->dataBytes / static_cast<std::uint64_t>(layout->blockAlign));
        const std::optional<std::string> samples =
            wavcopy::writeSample(source, *layout, frames * layout->blockAlign,
                                 QFile::encodeName(sampleIn).toStdString());
        if (!samples) return exportWav(std::move(job));
        auto sampleAsset = FileAsset::open(QFile::encodeName(sampleIn).toStdString());
        if (!sampleAsset->isReadable()) {
            removeIfPresent(sampleIn);
            return exportWav(std::move(job));
        }
        const BLUnitPars record =
            wavRecord(sampleAsset, TimeRange(MediaTime::zero(), sampleAsset->duration()), sampleOut,
                      filetype::WAVE);
        auto stop = job.stop;
        BLUnitKit::exportMedia(record, stop, nullptr,
                               [job = std::move(job), layout = *layout, samples = *samples, source,
                                sampleIn, sampleOut](std::optional<BLError> error) mutable {
                                   // The header is taken as the bytes in the exported sample that
                                   // come before the copied samples; an export error yields no
                                   // header. Both sample files are removed before the job
                                   // continues either way.
                                   const std::optional<std::string> header =
                                       error ? std::nullopt
                                             : wavcopy::headerBefore(
                                                   QFile::encodeName(sampleOut).toStdString(),
                                                   samples);
                                   removeIfPresent(sampleIn);
                                   removeIfPresent(sampleOut);
                                   copyBehindHeader(std::move(job), header, source, layout, error);
                               });
    });
    return true;
}

void BLAudioKit::copyBehindHeader(WavPreparation job, const std::optional<std::string>& header,
                                  const std::string& source, const wavcopy::PcmLayout& layout,
                                  const std::optional<BLError>& formatError) {
    // A stop is checked before any writing, and the format export's own error is reported in
    // preference to the generic stopped error.
    if (job.stop && job.stop->boolValue()) {
        if (job.completion) job.completion(formatError.value_or(BLError::stopped()));
        return;
    }
    // Anything unexpected: the engine writes the file after all.
    if (!header) return exportWav(std::move(job));
    OutputFile temp(QFile::encodeName(workFile(job.folder, kTempWav)).toStdString());
    const wavcopy::CopyResult result =
        wavcopy::writeWithHeader(temp.path(), *header, source, layout.dataOffset, layout.dataBytes,
                                 job.progress, job.stop ? job.stop->token() : StopToken());
    // Success needs both a Done result and an empty commit result; samplesCopied tells the caller
    // that the direct copy route was used.
    if (result == wavcopy::CopyResult::Done && temp.commit().empty()) {
        if (job.samplesCopied) job.samplesCopied->store(true);
        if (job.completion) job.completion(std::nullopt);
        return;
    }
    if (result == wavcopy::CopyResult::Stopped) {
        if (job.completion) job.completion(BLError::stopped());
        return;
    }
    // Any other outcome, including a failed commit, falls back to the engine export, which writes
    // the temp file afresh.
    exportWav(std::move(job));
}

void BLAudioKit::continueWavPreparation(std::optional<BLError> firstExportError,
                                        WavPreparation job) {
    if (!firstExportError) {
        if (job.completion) job.completion(std::nullopt);
        return;
    }
    // A stop ends the job, and so does a file that could not be written (a
    // full disk, say): neither calls for another route.
    if ((job.stop && job.stop->boolValue()) || !firstExportError->outputFile.empty()) {
        if (job.completion) job.completion(firstExportError);
        return;
    }
    // The fallback route exports the range to an M4A work file, which is then converted to WAV.
    const QString m4a = workFile(job.folder, kTempM4a);
    removeIfPresent(m4a);
    const BLUnitPars record = wavRecord(job.asset, job.range, m4a, filetype::AppleM4A);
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
                    // A conversion error with no output file is reported as wavRequiredError; one
                    // with an output file is passed on unchanged.
                    if (converted) {
                        // A work file that could not be written is said as it is.
                        if (job.completion)
                            job.completion(converted->outputFile.empty()
                                               ? BLUnitKit::wavRequiredError()
                                               : *converted);
                        return;
                    }
                    const QString temp = workFile(job.folder, kTempWav);
                    removeIfPresent(temp);
                    auto asset = FileAsset::open(temp2.toStdString());
                    const BLUnitPars again =
                        wavRecord(asset, TimeRange(MediaTime::zero(), asset->duration()), temp,
                                  filetype::WAVE);
                    // The job is copied rather than moved into this last callback, which is not
                    // mutable; the re-export reads the converted file and writes the usual temp
                    // WAV.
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
    removeIfPresent(noise.toLocalFile());
    // Any leftover noise file is removed before processing, so a file from an earlier run is never
    // reported. The noise URL is passed even when processing fails.
    const int result = nr_process_file(QFile::encodeName(inputPath).constData(),
                                       QFile::encodeName(noise.toLocalFile()).constData());
    if (continuation) continuation(result > 0, noise);
}

void BLAudioKit::runNoiseReduction(const QString& folder, const QString& inputPath, NrRun& run,
                                   const std::function<void(bool, QUrl)>& continuation) {
    const QUrl noise = noiseFileUrl(folder);
    removeIfPresent(noise.toLocalFile());
    // This overload does the same work but also passes the caller's NrRun through to the
    // processing call.
    const int result = nr_process_file(QFile::encodeName(inputPath).constData(),
                                       QFile::encodeName(noise.toLocalFile()).constData(), run);
    if (continuation) continuation(result > 0, noise);
}

}  // namespace brindle
