/*
 * Runs the sound jobs: pitch and tempo changes of a selection, saving the cleaned sound under a
 * chosen name, and noise reduction of a WAV or MP3 file. Pitch and tempo first prepare the
 * selection as a WAV work file through BLAudioKit, then hand it to BLAudioChanger, which writes a
 * WAV destination itself or an intermediate work file that writeSoundAs converts. Runners end by
 * passing an outcome, an error or the destination, to the job's completion, and their progress
 * goes through forwardOnly so stages reporting on different threads never move the bar back.
 * SoundRunJob and ReductionJob wrap the runners as Jobs that expose their sources and destination
 * and fill in stop, progress and completion only at start. Copies of a NoiseReducer share one
 * State, so its busy flag lets only one reduction run at a time across them.
 */
#include "SoundJobs.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BLAudioChanger.h"
#include "BLAudioKit.h"
#include "BLUnitKit.h"
#include "Background.h"
#include "JobRecorder.h"
#include "OutputFile.h"
#include "SoundConversion.h"
#include "WavDirectCopy.h"

namespace brindle {

namespace {

// Local path in the file system's encoding, the byte string the engine and copy functions take.
std::string pathOf(const QUrl& url) {
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

// A null stop flag gives a default-constructed token; the conversion functions attach a token only
// when canStop() is true.
StopToken tokenOf(const std::shared_ptr<BLBool>& stop) {
    return stop ? stop->token() : StopToken();
}

// Null means no stop can have been asked for.
bool stopped(const std::shared_ptr<BLBool>& stop) {
    return stop && stop->boolValue();
}

// An empty completion is skipped, so runners may return through this unconditionally.
void finish(const SoundJobCompletion& completion, SoundJobOutcome outcome) {
    if (completion) completion(std::move(outcome));
}

void fail(const SoundJobCompletion& completion, BLError error) {
    finish(completion, {std::move(error), {}});
}

// The stages report on threads of their own, and a stage's last report may
// come after the next stage's first: the bar only ever moves forward.
SoundJobProgress forwardOnly(SoundJobProgress progress) {
    if (!progress) return nullptr;
    // Starts at -1 so the first report, 0 included, always passes.
    auto shown = std::make_shared<std::atomic<float>>(-1.0f);
    return [progress = std::move(progress), shown](float value) {
        // A value is passed on only if it wins the compare-exchange against the last shown one; a
        // failed compare_exchange_weak reloads `last`, so the loop ends once a value at least as
        // large is shown. Example: after 0.3, a late 0.25 from the earlier stage is not above 0.3
        // and is dropped.
        float last = shown->load();
        while (value > last)
            if (shown->compare_exchange_weak(last, value)) return progress(value);
    };
}

// The processor's failure as the user sees it: a file that could not be
// written is named with the system's reason.
BLError processingError(const BLAudioChanger::Failure& failure, const std::string& destination) {
    // Writing failures name the destination with the errno text when there is one, else the
    // processor's message; any other failure becomes the generic export error with the message as
    // detail.
    if (failure.writing)
        return BLError::outputFailed(
            destination, "write",
            failure.systemError ? std::strerror(failure.systemError) : failure.message);
    BLError error = BLUnitKit::exportFailedError();
    error.detail = failure.message;
    return error;
}

// A job rewrites its work files first: a source that is one of them (a work
// file the user opened) would be gone before it is read.
std::optional<BLError> refuseWorkFileAsSource(const QString& folder,
                                              std::initializer_list<const char*> names,
                                              const std::vector<std::string>& sources) {
    // Every listed work file is checked against every source, and the first match refuses the
    // whole job.
    for (const char* name : names)
        for (const auto& source : sources)
            if (sameFile(QFile::encodeName(BLAudioKit::workFile(folder, name)).toStdString(),
                         source))
                return BLError::operationFailed(source +
                                                " is a work file of Brindle's; copy it "
                                                "elsewhere and open the copy");
    return std::nullopt;
}

// The processed sound before it becomes another format than WAV.
constexpr const char* kChangedWav = "changed.wav";

// The selection as "temp.wav", then the pitch and tempo processor into the
// destination (through "changed.wav" for another format than WAV).
void runPitchTempo(SoundJob job, double tempo, double pitch, double rate) {
    // Sources are gathered before the asset is checked, so the work-file refusal is reported ahead
    // of the readability check.
    const std::vector<std::string> sources =
        job.asset ? job.asset->sourceFiles() : std::vector<std::string>{};
    if (auto refused = refuseWorkFileAsSource(
            job.workFolder,
            {BLAudioKit::kTempWav, BLAudioKit::kTempM4a, BLAudioKit::kTemp2Wav, kChangedWav},
            sources))
        return fail(job.completion, *refused);
    if (!job.asset || !job.asset->isReadable())
        return fail(job.completion, BLError::operationFailed("the sound cannot be read"));
    // Both an invalid range and one of zero or negative length are refused before any work file is
    // touched.
    if (!job.range.isValid() || job.range.duration <= MediaTime::zero())
        return fail(job.completion, BLError::operationFailed("the selection is empty"));
    if (stopped(job.stop)) return fail(job.completion, BLError::stopped());

    // Wrapped once here so the preparation stage and the processor feed the same forward-only
    // filter.
    job.progress = forwardOnly(std::move(job.progress));
    BLAudioKit::WavPreparation prep;
    prep.folder = job.workFolder;
    prep.asset = job.asset;
    prep.range = job.range;
    prep.stop = job.stop;
    // Preparation fills the first kWavStageShare of the bar; the processor and any conversion fill
    // the rest.
    if (job.progress)
        prep.progress = [progress = job.progress](float f) {
            progress(f * SoundJobs::kWavStageShare);
        };
    // The job is captured by value, so this completion does not depend on the frame of
    // runPitchTempo.
    prep.completion = [job, tempo, pitch, rate](std::optional<BLError> prepared) {
        // Stop is checked first, so a stopped preparation reports stopped rather than the error
        // the stop caused.
        if (stopped(job.stop)) return fail(job.completion, BLError::stopped());
        if (prepared) return fail(job.completion, *prepared);
        const QString temp = BLAudioKit::workFile(job.workFolder, BLAudioKit::kTempWav);
        // A preparation that reported success but left no temp.wav is still taken as a failed
        // export.
        if (!QFile::exists(temp)) return fail(job.completion, BLUnitKit::exportFailedError());
        std::function<void(float)> progress;
        if (job.progress)
            progress = [p = job.progress](float f) {
                // Maps the processor's fraction f onto the range from kWavStageShare to 1.
                p(SoundJobs::kWavStageShare + (1.0f - SoundJobs::kWavStageShare) * f);
            };
        const std::string destination = pathOf(job.destination);
        // Another format than WAV is made from a WAV work file, in the last
        // tenth of the progress.
        const bool wav = writesWav(job.destination.toLocalFile());
        const QString changed = BLAudioKit::workFile(job.workFolder, kChangedWav);
        std::function<void(float)> changing = progress;
        // For output other than WAV the processor takes the first nine tenths of this remaining
        // range and the conversion the last tenth; a conversion half done reports progress(0.95).
        if (!wav && progress) changing = [progress](float f) { progress(0.9f * f); };
        BLAudioChanger::Failure failure;
        // For WAV the processor writes the destination itself; otherwise it writes changed.wav,
        // which writeSoundAs then converts.
        switch (BLAudioChanger::change(QFile::encodeName(temp).toStdString(),
                                       wav ? destination : QFile::encodeName(changed).toStdString(),
                                       tokenOf(job.stop), tempo, pitch, rate, changing, failure)) {
            case BLAudioChanger::Outcome::Done:
                if (!wav) {
                    std::function<void(float)> converting;
                    if (progress) converting = [progress](float f) { progress(0.9f + 0.1f * f); };
                    const auto written = writeSoundAs(changed, job.destination.toLocalFile(),
                                                      tokenOf(job.stop), converting);
                    // changed.wav is removed whatever the conversion's result.
                    QFile::remove(changed);
                    // Stop is checked before the conversion's error, so a stopped conversion is
                    // reported as stopped.
                    if (stopped(job.stop)) return fail(job.completion, BLError::stopped());
                    if (written) return fail(job.completion, *written);
                }
                // Sent through the unscaled progress, so the bar ends at 1 even when the last
                // scaled report fell short of it.
                if (job.progress) job.progress(1.0f);
                return finish(job.completion, {std::nullopt, job.destination});
            case BLAudioChanger::Outcome::Stopped:
                return fail(job.completion, BLError::stopped());
            case BLAudioChanger::Outcome::Failed:
                return fail(job.completion, processingError(failure, destination));
        }
    };
    BLAudioKit::prepareWav(std::move(prep));
}

}  // namespace

namespace {
// A sound job handed to an installed recorder instead of being run.
bool recorded(const SoundJob& job, const char* kind, double speed, double pitch, double rate) {
    RecordedJob r;
    r.kind = kind;
    r.asset = job.asset;
    r.range = job.range;
    r.destination = job.destination;
    r.speed = speed;
    r.pitch = pitch;
    r.rate = rate;
    // When no recorder takes the job, false lets the caller run it as usual.
    if (!recordJob(r)) return false;
    // A recorded job is not run; its caller hears the stopped error, with no result URL.
    if (job.completion) job.completion({BLError::stopped(), {}});
    return true;
}
}  // namespace

void SoundJobs::runTempo(SoundJob job, double speed) {
    // Recording comes before validation, so even an invalid speed is handed to the recorder.
    if (recorded(job, "tempo", speed, 0, 0)) return;
    // A factor of 0 (or anything not above it) would never end.
    if (!(speed > 0) || !std::isfinite(speed))
        return fail(job.completion, BLError::operationFailed("the speed must be above 0"));
    runPitchTempo(std::move(job), speed, 0.0, 0.0);
}

void SoundJobs::runVoice(SoundJob job, double pitch, double rate) {
    // The voice change keeps the tempo at 1 and passes pitch and rate on unchecked.
    if (recorded(job, "voice", 1.0, pitch, rate)) return;
    runPitchTempo(std::move(job), 1.0, pitch, rate);
}

void SoundJobs::saveCopy(const QUrl& result, SoundJob job) {
    // The result URL and the job are captured by value for the background run.
    runJobInBackground([result, job = std::move(job)] {
        const std::string from = pathOf(result);
        const std::string destination = pathOf(job.destination);
        // Existence is checked on the background thread, at the time of the copy.
        if (!QFile::exists(result.toLocalFile()))
            return fail(job.completion,
                        BLError::operationFailed("there is no cleaned sound to save"));
        // Destinations of another format are converted from the cleaned WAV; WAV destinations are
        // copied with wavcopy::copyFile through an OutputFile.
        if (!writesWav(job.destination.toLocalFile())) {
            // The cleaned WAV in the format the destination's name asks for.
            const auto written = writeSoundAs(result.toLocalFile(), job.destination.toLocalFile(),
                                              tokenOf(job.stop), job.progress);
            if (stopped(job.stop)) return fail(job.completion, BLError::stopped());
            if (written) return fail(job.completion, *written);
            return finish(job.completion, {std::nullopt, job.destination});
        }
        // The copy goes to output.path(), and commit() moves it onto the destination, returning an
        // empty string on success and the reason otherwise.
        OutputFile output(destination);
        int systemError = 0;
        switch (
            wavcopy::copyFile(from, output.path(), job.progress, tokenOf(job.stop), &systemError)) {
            case wavcopy::CopyResult::Done:
                if (const std::string reason = output.commit(); !reason.empty())
                    return fail(job.completion,
                                BLError::outputFailed(destination, "move the new file to", reason));
                return finish(job.completion, {std::nullopt, job.destination});
            case wavcopy::CopyResult::Stopped:
                return fail(job.completion, BLError::stopped());
            case wavcopy::CopyResult::Failed:
                // Without a system error number the reason is given as a fixed text.
                return fail(job.completion,
                            BLError::outputFailed(destination, "write",
                                                  systemError ? std::strerror(systemError)
                                                              : "the copy did not complete"));
        }
    });
}

namespace {

// A sound run as a job: the handlers are filled in at the start.
class SoundRunJob : public Job {
  public:
    SoundRunJob(SoundJob job, std::vector<std::string> sources, std::function<void(SoundJob)> run)
        : job_(std::move(job)), sources_(std::move(sources)), run_(std::move(run)) {}

    std::vector<std::string> sources() const override { return sources_; }
    QUrl destination() const override { return job_.destination; }
    // Each start copies the stored job and replaces its stop, progress and completion, so the
    // stored job is left unchanged and whatever it held in those fields is not used.
    void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) override {
        SoundJob job = job_;
        job.stop = std::move(stop);
        job.progress = std::move(progress);
        job.completion = std::move(completion);
        // The runner is handed to runJobInBackground, so start returns without waiting for it.
        runJobInBackground([job = std::move(job), run = run_] { run(job); });
    }

  private:
    SoundJob job_;
    std::vector<std::string> sources_;
    std::function<void(SoundJob)> run_;
};

std::vector<std::string> sourcesOf(const SoundJob& job) {
    return job.asset ? job.asset->sourceFiles() : std::vector<std::string>{};
}

}  // namespace

std::shared_ptr<Job> SoundJobs::makeJob(SoundJob job, std::vector<std::string> sources,
                                        std::function<void(SoundJob)> run) {
    return std::make_shared<SoundRunJob>(std::move(job), std::move(sources), std::move(run));
}

std::shared_ptr<Job> SoundJobs::tempoJob(SoundJob job, double speed) {
    // Sources are taken on their own line because the job is moved in the makeJob call, and the
    // evaluation order of its arguments is unspecified.
    auto sources = sourcesOf(job);
    return makeJob(std::move(job), std::move(sources),
                   [speed](SoundJob j) { runTempo(std::move(j), speed); });
}

std::shared_ptr<Job> SoundJobs::voiceJob(SoundJob job, double pitch, double rate) {
    auto sources = sourcesOf(job);
    return makeJob(std::move(job), std::move(sources),
                   [pitch, rate](SoundJob j) { runVoice(std::move(j), pitch, rate); });
}

std::shared_ptr<Job> SoundJobs::saveCopyJob(const QUrl& result, SoundJob job,
                                            std::vector<std::string> sources) {
    // The work file is not a destination either: the next job overwrites it.
    std::vector<std::string> refused = sources;
    // The refused list is what the job reports as its sources, so the queue sees the work file
    // among them.
    refused.push_back(pathOf(result));
    return makeJob(std::move(job), std::move(refused),
                   [result](SoundJob j) { saveCopy(result, std::move(j)); });
}

// ---------------------------------------------------------------- reducer

struct NoiseReducer::State {
    QString folder;
    // Copies of a reducer share this State, so they share this flag and the folder.
    std::atomic<bool> busy{false};
};

NoiseReducer::NoiseReducer(QString workFolder) : state_(std::make_shared<State>()) {
    state_->folder = std::move(workFolder);
}

bool NoiseReducer::isBusy() const {
    return state_->busy.load();
}

// A fixed error code with translatable texts; callers fill in the detail.
BLError NoiseReducer::loadSoundError() {
    BLError e;
    e.domain = BLError::kDomain;
    e.code = 4373;
    e.description = QT_TRANSLATE_NOOP("BLError", "Unable to load this audio.");
    e.recoverySuggestion =
        QT_TRANSLATE_NOOP("BLError", "Please convert this audio to wav and try again.");
    return e;
}

namespace {

enum class SoundKind { Wav, Mp3, Other };

// By the name first, as the tool's drop area accepts files, then by content.
SoundKind kindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mp3")) return SoundKind::Mp3;
    if (suffix == QLatin1String("wav")) return SoundKind::Wav;
    // Content is looked at only when the suffix is neither mp3 nor wav, so a file named .wav is
    // taken as WAV whatever it holds.
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    if (mime == QLatin1String("audio/mpeg")) return SoundKind::Mp3;
    if (mime == QLatin1String("audio/x-wav") || mime == QLatin1String("audio/wav") ||
        mime == QLatin1String("audio/vnd.wave"))
        return SoundKind::Wav;
    return SoundKind::Other;
}

// Share of the progress the MP3 conversion takes before the reduction.
constexpr float kConversionShare = 0.2f;

}  // namespace

void NoiseReducer::start(const QUrl& input, std::shared_ptr<BLBool> stop, SoundJobProgress progress,
                         SoundJobCompletion completion) {
    const QString path = input.toLocalFile();
    const SoundKind kind = kindOf(path);
    // Non-local URLs, folders, missing files and other kinds are refused with the load error
    // before the busy flag is taken.
    if (!input.isLocalFile() || !QFileInfo(path).isFile() || kind == SoundKind::Other) {
        BLError e = loadSoundError();
        e.detail = path.toStdString() + ": not a WAV or MP3 file";
        return fail(completion, e);
    }
    // The reduction writes noise.wav and, for MP3, n_temp.wav, so neither may be the input.
    if (auto refused =
            refuseWorkFileAsSource(state_->folder, {BLAudioKit::kNoiseWav, BLAudioKit::kMp3AsWav},
                                   {QFile::encodeName(path).toStdString()}))
        return fail(completion, *refused);
    bool idle = false;
    // Only one caller can move busy from false to true; a second start while busy fails with the
    // busy error and never touches the work files.
    if (!state_->busy.compare_exchange_strong(idle, true))
        return fail(completion, BLUnitKit::busyLoadingError());

    // The state is captured as a shared pointer, so the flag and folder stay alive for the run
    // even if the reducer that started it is gone.
    runJobInBackground([state = state_, path, kind, stop = std::move(stop),
                     progress = forwardOnly(std::move(progress)),
                     completion = std::move(completion)] {
        // Every exit of the background run goes through done, which clears busy before the outcome
        // is passed on.
        const auto done = [&](SoundJobOutcome outcome) {
            // Free before the caller hears of it, so it may start the next at once.
            state->busy.store(false);
            finish(completion, std::move(outcome));
        };

        QString source = path;
        float base = 0.0f;
        if (kind == SoundKind::Mp3) {
            source = BLAudioKit::workFile(state->folder, BLAudioKit::kMp3AsWav);
            // Converted aside and put in place only once complete: the item a
            // window shows may be the last conversion, and a file that fails
            // to convert must not take it away.
            const QString side = BLAudioKit::workFile(state->folder, "n_temp-new.wav");
            // A leftover from an earlier run is removed so the conversion starts from no file.
            QFile::remove(side);
            // At the MP3's own rate and channels: the cleaned file keeps them.
            const auto converted = writeSoundAsWav(path, side, 0, 0, tokenOf(stop));
            // The side file is renamed over n_temp.wav only when the conversion succeeded and no
            // stop was asked; std::rename returns 0 on success.
            const bool placed = !converted && !stopped(stop) &&
                                std::rename(QFile::encodeName(side).constData(),
                                            QFile::encodeName(source).constData()) == 0;
            if (!placed) QFile::remove(side);
            // A stop wins over a conversion error or a failed rename.
            if (stopped(stop)) return done({BLError::stopped(), {}});
            // Conversion succeeded but the rename failed: reported as a failed export naming the
            // work file as the output.
            if (!converted && !placed) {
                BLError e = BLUnitKit::exportFailedError();
                e.detail = "cannot put " + side.toStdString() + " in place";
                e.outputFile = pathOf(QUrl::fromLocalFile(source));
                return done({e, {}});
            }
            // Conversion failed: an error that names an output file is passed on as it is; any
            // other becomes the load error keeping the conversion's detail.
            if (converted) {
                // A work file that could not be written is said as it is.
                if (!converted->outputFile.empty()) return done({*converted, {}});
                BLError e = loadSoundError();
                e.detail = converted->detail;
                return done({e, {}});
            }
            // The conversion counts as the first 0.2 of the bar and the reduction fills the rest;
            // a reduction half done gives 0.2 + 0.8 × 0.5 = 0.6.
            base = kConversionShare;
            if (progress) progress(base);
        }

        NrRun run;
        run.stop = tokenOf(stop);
        // These callbacks capture by reference, so they depend on runNoiseReduction using them
        // only before it returns.
        if (progress) run.progress = [&](float f) { progress(base + (1.0f - base) * f); };
        bool ok = false;
        QUrl noise;
        BLAudioKit::runNoiseReduction(state->folder, source, run, [&](bool success, QUrl url) {
            ok = success;
            noise = std::move(url);
        });
        // A stop wins over both success and failure of the reduction.
        if (stopped(stop)) return done({BLError::stopped(), {}});
        if (ok) return done({std::nullopt, noise});
        BLError e = BLUnitKit::exportFailedError();
        e.detail = run.error;
        // Only a failure the run marks as an output failure names the noise file.
        if (run.outputFailed) e.outputFile = pathOf(noise);
        done({e, {}});
    });
}

namespace {

// The reducer as a job: its destination is its own work file, which no
// destination rule covers.
class ReductionJob : public Job {
  public:
    ReductionJob(NoiseReducer reducer, QUrl input)
        : reducer_(std::move(reducer)), input_(std::move(input)) {}

    std::vector<std::string> sources() const override { return {pathOf(input_)}; }
    // The destination is noise.wav in the reducer's work folder.
    QUrl destination() const override { return BLAudioKit::noiseFileUrl(reducer_.workFolder()); }
    std::optional<BLError> checkDestination() const override { return std::nullopt; }
    void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) override {
        // The job's reducer is a copy that shares busy with the one it came from, so a job and a
        // direct start cannot run together.
        reducer_.start(input_, std::move(stop), std::move(progress), std::move(completion));
    }

  private:
    NoiseReducer reducer_;
    QUrl input_;
};

}  // namespace

std::shared_ptr<Job> NoiseReducer::job(const QUrl& input) const {
    // The job holds a copy of this reducer, sharing its State.
    return std::make_shared<ReductionJob>(*this, input);
}

QString NoiseReducer::workFolder() const {
    return state_->folder;
}

}  // namespace brindle
