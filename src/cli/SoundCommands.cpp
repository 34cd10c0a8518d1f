#include "SoundCommands.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

#include "BLModel.h"
#include "CliCommon.h"
#include "CliJob.h"
#include "SoundJobs.h"

namespace brindle::cli {

namespace {

// The reduction's share of `denoise`'s progress; copying the result the rest.
constexpr float kReductionShare = 0.95f;

QUrl fileUrl(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

// A private folder with the work files' names, so that no two jobs (nor the
// window) share them; it goes with the job, also when a signal stops it.
bool makeWorkFolder(QTemporaryDir& dir) {
    if (dir.isValid()) return true;
    printLine(
        QStringLiteral("brindle-cli: cannot create a work folder: %1").arg(dir.errorString()));
    return false;
}

// How a job's outcome ends the command.
int finishJob(JobScope& job, const SoundJobOutcome& outcome, const QString& input) {
    if (!outcome.error) return job.succeeded();
    if (outcome.error->isStopped() && job.stopped()) return job.stoppedNothingWritten();
    job.endBar();
    return reportJobError(input, *outcome.error);
}

// The sound jobs write WAV, and from it the other formats the window offers.
bool soundOutput(const ParsedArgs& parsed, const QString& name, QString& output) {
    output = parsed.value("-o");
    static const QStringList written{"wav", "m4a", "aif", "aiff", "aifc", "mp3"};
    if (output.isEmpty() || !written.contains(QFileInfo(output).suffix().toLower()))
        return usageError(name + " writes WAV, M4A, AIFF or MP3: -o OUT.wav|.m4a|.aif|.mp3"),
               false;
    return true;
}

int runDenoise(const QStringList& args) {
    ParsedArgs parsed;
    if (!parseArgs(args, JobOptions::flags(), {"-o"}, parsed)) return kExitUsage;
    if (parsed.positional.size() != 1) return usageError("denoise takes one input file");
    QString output;
    if (!soundOutput(parsed, "denoise", output)) return kExitUsage;
    const QString input = parsed.positional.first();
    const QUrl destination = fileUrl(output);
    const std::vector<std::string> sources{
        QFile::encodeName(fileUrl(input).toLocalFile()).toStdString()};
    // The length only feeds the speed shown; a file the reducer cannot
    // read fails below with its own error.
    double length = 0;
    if (auto item = BLModel::create(fileUrl(input), BLModelType::audio, false, nullptr))
        length = item->duration;
    JobScope job(JobOptions::of(parsed), input, length);
    QTemporaryDir work;
    if (!makeWorkFolder(work)) return kExitFailed;
    NoiseReducer reducer(work.path());
    const auto reduction = reducer.job(fileUrl(input));
    SoundJob save;
    save.destination = destination;
    save.workFolder = work.path();
    const auto saveCopy = SoundJobs::saveCopyJob(reduction->destination(), std::move(save), sources);
    // Refused before the reduction runs, not after.
    if (auto refused = saveCopy->checkDestination()) return reportJobError(input, *refused);

    const auto bar = job.progressHandler();
    const SoundJobOutcome reduced =
        runJob(*reduction, job, [bar](float f) { bar(f * kReductionShare); });
    if (reduced.error) return finishJob(job, reduced, input);
    const SoundJobOutcome saved =
        runJob(*saveCopy, job,
               [bar](float f) { bar(kReductionShare + (1.0f - kReductionShare) * f); },
               DestinationCheck::AlreadyChecked);
    return finishJob(job, saved, input);
}

// voice and tempo: the selection as WAV, then the pitch and tempo processor.
int runPitchTempo(const QString& name, const QStringList& args) {
    const bool voice = name == "voice";
    CommandOptions options;
    commandOptions(name, options);
    ParsedArgs parsed;
    if (!parseArgs(args, JobOptions::flags(), options.values + QStringList{"-o"}, parsed))
        return kExitUsage;
    if (parsed.positional.size() != 1) return usageError(name + " takes one input file");
    QString output;
    if (!soundOutput(parsed, name, output)) return kExitUsage;
    const QString input = parsed.positional.first();

    double speed = 1.0, pitch = 0.0, rate = 0.0;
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
        speed = std::round(asked * 10.0) / 10.0;
        if (!ok || !(speed > 0) || speed > 100)
            return usageError("tempo needs --speed K, from 0.1 to 100 after rounding to tenths");
    }

    BLError error;
    auto item = BLModel::create(fileUrl(input), BLModelType::audio, false, &error);
    if (!item) return reportError(input, error);
    if (!applySelection(parsed, *item)) return kExitUsage;

    JobScope job(JobOptions::of(parsed), input, item->cutRange.duration.seconds());
    QTemporaryDir work;
    if (!makeWorkFolder(work)) return kExitFailed;
    SoundJob request;
    request.asset = item->asset;
    request.range = item->cutRange;
    request.destination = fileUrl(output);
    request.workFolder = work.path();
    const auto run = voice ? SoundJobs::voiceJob(std::move(request), pitch, rate)
                           : SoundJobs::tempoJob(std::move(request), speed);
    const SoundJobOutcome outcome = runJob(*run, job);
    return finishJob(job, outcome, input);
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
