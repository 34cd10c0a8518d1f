#pragma once

#include <functional>
#include <string>

#include "StopToken.h"

namespace soundtouch {
class SoundTouch;
}

namespace brindle {

class WavInFile;
class WavOutFile;

// File-to-file tempo, pitch and rate change over SoundTouch. The stop token is
// the caller's (a tool passes its BLBool's token); it is only looked at between
// blocks, so a late look costs one more block.
class BLAudioChanger {
  public:
    // One block of interleaved samples, reused for input and output.
    static constexpr int kBlockValues = 6720;

    // The whole job: `tempo` a factor (1 = unchanged), `pitch` in semitones,
    // `rate` a change in percent. Returns 1 on success, 0 on failure (the reason
    // goes to stderr). A stopped job is not a failure: it returns 1 with what
    // was processed up to the stop. The output is written beside `outFileName`
    // and moved into place only when complete, so a failed job leaves an
    // existing file untouched, and input and output may be the same file.
    static int xchange(const std::string& inFileName, const std::string& outFileName,
                       const StopToken& stop, double tempo, double pitch, double rate);

    // The same work for a job that must not keep half a result: a stop leaves
    // nothing (Stopped), a failure leaves nothing and says why in `failure`,
    // and `progress` (on a thread of the processor's) gets the share of the
    // input read, 0 to 1.
    enum class Outcome { Done, Stopped, Failed };
    struct Failure {
        std::string message;
        int systemError = 0;   // errno of a failed file call, else 0
        bool writing = false;  // the output, not the input, failed
    };
    static Outcome change(const std::string& inFileName, const std::string& outFileName,
                          const StopToken& stop, double tempo, double pitch, double rate,
                          const std::function<void(float)>& progress, Failure& failure);

    // Configures the processor for the reader's format. Throws
    // std::invalid_argument for settings the library cannot run with: values
    // that are not finite, or, as the library combines them, a time-stretch
    // tempo (tempo / pitch factor) outside 0.01 to 1000 or a resampling rate
    // ((1 + rate / 100) x pitch factor) outside 0.001 to 1000.
    static void xsetup(soundtouch::SoundTouch& processor, const WavInFile& reader, double tempo,
                       double pitch, double rate);

    // Streams the reader through the processor into the writer, then flushes
    // the processor's tail (also after a stop). The reader and the writer are
    // used from threads of their own while this runs (one thread each), so that
    // file access overlaps the processing; the first error either meets is
    // rethrown here.
    static void xprocess(soundtouch::SoundTouch& processor, WavInFile& reader, WavOutFile& writer,
                         const StopToken& stop,
                         const std::function<void(float)>& progress = nullptr);

    BLAudioChanger() = delete;
};

}  // namespace brindle
