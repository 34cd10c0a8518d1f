#pragma once

#include <QSizeF>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "Asset.h"
#include "BLBool.h"
#include "BLError.h"
#include "GifQuantizer.h"
#include "MediaTime.h"

namespace brindle {

// The animated-image exporter: turns a range of a movie into a GIF. Stateless.
class BLUnitKitOC {
  public:
    using ScheduleHandler = std::function<void(double)>;
    using FinishHandler = std::function<void(bool)>;

    // Samples the range at a rate chosen from its length (at most 600 frames;
    // a range under a second gives six frames over the whole movie), scales
    // the upright picture by `factor`, and writes every frame with
    // `delayTime` seconds and the file with `loop` (0 forever, -1 once, N).
    // Synchronous: `Schedule(i / N)` follows each frame of the regular
    // sampling and `Finish` runs once at the end, both on the calling thread.
    // A stop request ends the sampling; the frames so far are still written.
    // `isAPNG` must be false: only GIF is written (true fails at once). An
    // existing file at `saveURL` is replaced only by a finished GIF; one that
    // is the movie itself is refused (4101). `error`, when given, says why
    // `Finish(false)` came, naming the file and the system's reason.
    static void convertVAssetToGif(const std::shared_ptr<const Asset>& asset,
                                   const TimeRange& timeRange, const std::shared_ptr<BLBool>& stop,
                                   double factor, double delayTime, int loop, const QUrl& saveURL,
                                   bool isAPNG, const ScheduleHandler& Schedule,
                                   const FinishHandler& Finish, BLError* error = nullptr,
                                   int quality = GifQuantizer::kDefaultQuality);

    // The most a frame may measure at `factor`, for a movie of `uprightSize`:
    // each frame is fitted within it, never enlarged.
    static QSizeF maximumFrameSize(const QSizeF& uprightSize, double factor);
    // Frames per second of the regular sampling for a range of `wholeSeconds`.
    static float frameRate(float wholeSeconds);
    // Frames of the regular sampling for a range of `wholeSeconds`.
    static int frameCount(float wholeSeconds);
    // The movie times (seconds) a conversion of `timeRange` of a movie of
    // `movieSeconds` takes its frames at, in order: what it makes when every
    // frame decodes and nothing stops it.
    static std::vector<double> frameTimes(double movieSeconds, const TimeRange& timeRange);
    // The movie time from one of those frames to the next (0 for none): the
    // frame delay that plays the GIF at the movie's speed.
    static double samplingInterval(double movieSeconds, const TimeRange& timeRange);
};

}  // namespace brindle
