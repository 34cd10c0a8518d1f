#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "BLUnitKit.h"
#include "NoiseReduction.h"
#include "WavDirectCopy.h"

namespace brindle {

// What the offline sound tools share: their work files, the preparation of a
// selection as WAV, and the noise-reduction runner. Every operation takes the
// folder its work files live in: the window uses `defaultWorkFolder()`, each
// command-line job a private folder of its own.
class BLAudioKit {
  public:
    static constexpr const char* kTempWav = "temp.wav";
    static constexpr const char* kTempM4a = "temp.m4a";
    static constexpr const char* kTemp2Wav = "temp2.wav";
    static constexpr const char* kNoiseWav = "noise.wav";
    static constexpr const char* kMp3AsWav = "n_temp.wav";

    // The application's data folder ($XDG_DATA_HOME/brindle, as the README
    // names it), created on demand.
    static QString dataFolder();
    // The window's work folder: one of this process's own in the data folder
    // ("work-PID"), created on demand, so that a second window or a crash
    // never takes another's files.
    static QString defaultWorkFolder();
    // At quit: this process's work folder and everything in it goes.
    static void removeWorkFolder();
    // At start: the work folders of processes that no longer run (a crash, a
    // kill) go, and so does the data folder of older versions
    // (data folder/brindle). Returns how many folders went.
    static int clearAbandonedWorkFolders();
    static QString workFile(const QString& folder, const char* name);
    static QUrl noiseFileUrl(const QString& folder);

    struct WavPreparation {
        QString folder;
        std::shared_ptr<const Asset> asset;
        TimeRange range;
        std::shared_ptr<BLBool> stop;
        BLUnitKit::Progress progress;
        BLUnitKit::Completion completion;  // called exactly once
        // For tests: take the direct WAV export as failed, to run the fallback.
        bool failDirectExport = false;
        // For tests: always export through the engine, never copy the samples
        // over (see prepareWav), so that the two files can be compared.
        bool allowSampleCopy = true;
        // For tests: set (before `completion` runs) when the samples were copied.
        std::shared_ptr<std::atomic<bool>> samplesCopied;
    };

    // Writes the selection to "temp.wav"; when that export fails, goes through
    // "temp.m4a" and "temp2.wav" instead. The whole of a plain PCM WAV file,
    // which the engine would pass through packet by packet, is copied over
    // directly behind the header the engine writes for its format (taken from
    // a few frames the engine exports): the same file, sooner.
    static void prepareWav(WavPreparation job);
    // The chain after the first export, given how it ended.
    static void continueWavPreparation(std::optional<BLError> firstExportError, WavPreparation job);

    // Denoises `inputPath` into "noise.wav"; `continuation` gets whether it
    // worked and where the result is.
    static void runNoiseReduction(const QString& folder, const QString& inputPath,
                                  const std::function<void(bool, QUrl)>& continuation);
    // The same for a job: `run` carries its stop token and progress, and
    // says why a run failed.
    static void runNoiseReduction(const QString& folder, const QString& inputPath, NrRun& run,
                                  const std::function<void(bool, QUrl)>& continuation);

  private:
    // The selection through the export engine, then the fallback if need be.
    static void exportWav(WavPreparation job);
    // Starts copying the samples over when the engine would only pass them
    // through (and takes the job); false, with the job untouched, otherwise.
    static bool copySamples(WavPreparation& job);
    // The copy once the engine's header is known (null: not usable).
    static void copyBehindHeader(WavPreparation job, const std::optional<std::string>& header,
                                 const std::string& source, const wavcopy::PcmLayout& layout,
                                 const std::optional<BLError>& formatError);
};

}  // namespace brindle
