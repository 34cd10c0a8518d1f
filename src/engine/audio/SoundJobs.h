#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Asset.h"
#include "BLBool.h"
#include "BLError.h"
#include "Job.h"
#include "MediaTime.h"

namespace brindle {

// How a sound job ended: the outcome of every job.
using SoundJobOutcome = JobOutcome;
using SoundJobProgress = Job::Progress;
using SoundJobCompletion = Job::Completion;

// One run of a sound tool's Save: the selection it reads, the file it writes,
// where its work files go, and how it is watched. `progress` (0 to 1) and
// `completion` (exactly once) come on the engine's threads; a window hops to
// its own. The job holds what it uses, so nothing it reads can go away under it.
struct SoundJob {
    std::shared_ptr<const Asset> asset;
    TimeRange range;
    QUrl destination;
    QString workFolder;  // "temp.wav" lives here
    std::shared_ptr<BLBool> stop;
    SoundJobProgress progress;
    SoundJobCompletion completion;
};

// The Save of the offline sound tools, as the tool windows and brindle-cli
// both run it. As jobs they keep the destination rule (checkDestination,
// 4101 for one of the job's sources under any name); every run puts the new
// file in the destination's place only once complete, and a failure or a stop
// leaves an existing file as it was and no partial file.
class SoundJobs {
  public:
    // The WAV stage's share of the progress; the processing stage has the rest.
    static constexpr float kWavStageShare = 0.89f;

    // Audio Governor: the selection `speed` times as fast, pitch kept, as WAV.
    static void runTempo(SoundJob job, double speed);
    // Voice Changer: the selection `pitch` semitones higher, played `rate`
    // percent faster (which raises it too), as WAV.
    static void runVoice(SoundJob job, double pitch, double rate);
    // Noise Reduction's Save: the cleaned file `result` copied to the job's
    // destination. `job.asset` and `job.range` are not used.
    static void saveCopy(const QUrl& result, SoundJob job);

    // The same runs as jobs: `job` without its stop and handlers, which the
    // job's start fills in. The tempo and voice jobs read `job.asset`; the
    // save copy's `sources` are the files its destination must not be (the
    // file the user imported; the work file `result` is added).
    static std::shared_ptr<Job> tempoJob(SoundJob job, double speed);
    static std::shared_ptr<Job> voiceJob(SoundJob job, double pitch, double rate);
    static std::shared_ptr<Job> saveCopyJob(const QUrl& result, SoundJob job,
                                            std::vector<std::string> sources);
    // Any run of a sound job: `run` gets the filled job on the engine's pool;
    // `sources` are what the destination must not be.
    static std::shared_ptr<Job> makeJob(SoundJob job, std::vector<std::string> sources,
                                        std::function<void(SoundJob)> run);
};

// The Noise Reduction tool's processing. One reduction runs at a time per
// reducer (a second start while one runs is refused with 4357); the work files
// ("n_temp.wav" for an MP3, "noise.wav" for the result) live in its folder.
class NoiseReducer {
  public:
    explicit NoiseReducer(QString workFolder);

    bool isBusy() const;
    // Imports `input` (a WAV file as it is; an MP3 first becomes "n_temp.wav",
    // 16-bit at its own rate and channels)
    // and reduces its noise into "noise.wav", whose URL the outcome carries.
    // Anything but a readable WAV or MP3 file is refused with 4373.
    void start(const QUrl& input, std::shared_ptr<BLBool> stop, SoundJobProgress progress,
               SoundJobCompletion completion);

    // The reduction of `input` as a job; its destination is "noise.wav".
    std::shared_ptr<Job> job(const QUrl& input) const;
    QString workFolder() const;

    // "Unable to load this audio." / "Please convert this audio to wav and try again."
    static BLError loadSoundError();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brindle
