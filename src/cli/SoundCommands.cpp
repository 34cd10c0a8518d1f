#include "SoundCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "BLAudioKit.h"
#include "BLModel.h"
#include "BLSoundkit.h"
#include "BLUnitKit.h"
#include "Background.h"
#include "CliCommon.h"
#include "CliJob.h"
#include "Convert_mp3_wav.h"

namespace brindle::cli {

namespace {

// The WAV stage fills the bar to 89 %, the processing stage the rest.
constexpr float kWavStageShare = 0.89f;

BLError loadSoundError() {
    BLError e;
    e.domain = BLError::kDomain;
    e.code = 4373;
    e.description = "Unable to load this audio.";
    e.recoverySuggestion = "Please convert this audio to wav and try again.";
    return e;
}

// A private folder with the work files' names, so no two jobs (nor the
// window) share them; removed with the job.
bool makeWorkFolder(QTemporaryDir& dir) {
    if (dir.isValid()) return true;
    std::fprintf(stderr, "brindle-cli: cannot create a work folder: %s\n",
                 qPrintable(dir.errorString()));
    return false;
}

// Moves the finished file into place, replacing an older one only now.
std::optional<BLError> deliver(const QString& from, const QString& to) {
    QFile::remove(to);
    if (QFile::rename(from, to) || QFile::copy(from, to)) return std::nullopt;
    return BLError::operationFailed("cannot write " + to.toStdString());
}

bool waitFor(std::function<void()> work, const JobScope& job) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    runInBackground([&] {
        work();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    // Ctrl-C cannot reach inside the noise reducer: leave without waiting for it.
    while (!done.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; }))
        if (job.stopped()) return false;
    return true;
}

int stoppedExit() {
    std::fprintf(stderr, "brindle-cli: stopped; nothing was written\n");
    return kExitStopped;
}

int runDenoise(const QStringList& args) {
    ParsedArgs parsed;
    if (!parseArgs(args, {"-q", "--quiet"}, {"-o"}, parsed)) return kExitUsage;
    if (parsed.positional.size() != 1) return usageError("denoise takes one input file");
    const QString input = parsed.positional.first();
    const QString output = parsed.value("-o");
    if (output.isEmpty() || QFileInfo(output).suffix().toLower() != "wav")
        return usageError("denoise writes WAV: -o OUT.wav");

    const QString mime = QMimeDatabase().mimeTypeForFile(input).name();
    const bool mp3 = mime == "audio/mpeg";
    const bool wav = mime == "audio/x-wav" || mime == "audio/wav" || mime == "audio/vnd.wave";
    if (!QFileInfo(input).isFile() || (!mp3 && !wav)) return reportError(input, loadSoundError());

    QTemporaryDir work;
    if (!makeWorkFolder(work)) return kExitFailed;
    JobScope job(parsed.has("-q") || parsed.has("--quiet"));
    QString source = input;
    if (mp3) {
        // The noise reducer takes the MP3 as a 44.1 kHz mono WAV first.
        source = BLAudioKit::workFile(work.path(), BLAudioKit::kMp3AsWav);
        if (!Convert_mp3_wav::convertToWav(QUrl::fromLocalFile(QFileInfo(input).absoluteFilePath()),
                                           QUrl::fromLocalFile(source)))
            return reportError(input, loadSoundError());
    }
    if (job.stopped()) return stoppedExit();
    job.progress(0.1f);
    bool ok = false;
    QUrl result;
    const QString folder = work.path();
    if (!waitFor(
            [&] {
                BLAudioKit::runNoiseReduction(folder, source, [&](bool success, QUrl noise) {
                    ok = success;
                    result = noise;
                });
            },
            job)) {
        work.remove();
        std::_Exit(stoppedExit());
    }
    if (!ok) return reportError(input, BLUnitKit::exportFailedError());
    if (auto err = deliver(result.toLocalFile(), output)) return reportError(output, *err);
    job.progress(1.0f);
    return kExitOk;
}

// voice and tempo: the selection as WAV, then the pitch and tempo processor.
int runPitchTempo(const QString& name, const QStringList& args) {
    const bool voice = name == "voice";
    QStringList values{"-o", "--from", "--to"};
    values << (voice ? QStringList{"--pitch", "--rate"} : QStringList{"--speed"});
    ParsedArgs parsed;
    if (!parseArgs(args, {"-q", "--quiet"}, values, parsed)) return kExitUsage;
    if (parsed.positional.size() != 1) return usageError(name + " takes one input file");
    const QString input = parsed.positional.first();
    const QString output = parsed.value("-o");
    if (output.isEmpty() || QFileInfo(output).suffix().toLower() != "wav")
        return usageError(name + " writes WAV: -o OUT.wav");

    double tempo = 1.0, pitch = 0.0, rate = 0.0;
    bool ok = true;
    if (voice) {
        if (!parsed.value("--pitch").isEmpty()) pitch = parsed.value("--pitch").toDouble(&ok);
        if (!ok || std::abs(pitch) > 48) return usageError("--pitch takes semitones, -48 to 48");
        if (!parsed.value("--rate").isEmpty()) rate = parsed.value("--rate").toDouble(&ok);
        if (!ok || rate <= -95 || rate > 1000)
            return usageError("--rate takes a change in percent above -95");
    } else {
        const double asked = parsed.value("--speed").toDouble(&ok);
        // One decimal, halves away from zero, as the speed slider gives it.
        tempo = std::round(asked * 10.0) / 10.0;
        if (!ok || !(tempo > 0) || tempo > 100)
            return usageError("tempo needs --speed K, from 0.1 to 100 after rounding to tenths");
    }

    BLError error;
    auto item = BLModel::create(QUrl::fromLocalFile(QFileInfo(input).absoluteFilePath()),
                                BLModelType::audio, false, &error);
    if (!item) return reportError(input, error);
    if (!applySelection(parsed, *item)) return kExitUsage;

    QTemporaryDir work;
    if (!makeWorkFolder(work)) return kExitFailed;
    JobScope job(parsed.has("-q") || parsed.has("--quiet"));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<BLError> prepared;
    BLAudioKit::WavPreparation prep;
    prep.folder = work.path();
    prep.asset = item->asset;
    prep.range = item->cutRange;
    prep.stop = job.stop();
    auto bar = job.progressHandler();
    prep.progress = [bar](float f) { bar(f * kWavStageShare); };
    prep.completion = [&](std::optional<BLError> e) {
        std::lock_guard lock(mutex);
        prepared = std::move(e);
        finished = true;
        done.notify_all();
    };
    BLAudioKit::prepareWav(std::move(prep));
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    if (job.stopped()) return stoppedExit();
    if (prepared) return reportError(input, *prepared);

    const QString temp = BLAudioKit::workFile(work.path(), BLAudioKit::kTempWav);
    const QString processed = QDir(work.path()).filePath("processed.wav");
    if (!QFile::exists(temp)) return reportError(input, BLUnitKit::exportFailedError());
    const int result = BLSoundkit::changer(QFile::encodeName(temp).toStdString(),
                                           QFile::encodeName(processed).toStdString(), tempo, pitch,
                                           rate, job.stop()->token());
    if (job.stopped()) return stoppedExit();
    if (result != 1) return reportError(input, BLUnitKit::exportFailedError());
    if (auto err = deliver(processed, output)) return reportError(output, *err);
    job.progress(1.0f);
    return kExitOk;
}

}  // namespace

int runSoundCommand(const QString& name, const QStringList& args) {
    if (name == "denoise") return runDenoise(args);
    return runPitchTempo(name, args);
}

QStringList soundCommandNames() {
    return {"denoise", "voice", "tempo"};
}

}  // namespace brindle::cli
