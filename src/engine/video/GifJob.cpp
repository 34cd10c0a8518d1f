/*
 * Turns a time range of a movie into a GIF file, either on the calling thread through run or on
 * the engine's pool through start, which calls run and passes its outcome to the completion
 * handler.
 */
#include "GifJob.h"

#include <QFile>

#include "Background.h"

namespace brindle {

std::vector<std::string> GifJob::sources() const {
    // A job with no asset reads no source files.
    return settings_.asset ? settings_.asset->sourceFiles() : std::vector<std::string>{};
}

JobOutcome GifJob::run(const std::shared_ptr<BLBool>& stop, const Progress& progress) const {
    BLError failure;
    bool finished = false;
    BLUnitKitOC::convertVAssetToGif(
        settings_.asset, settings_.range, stop, settings_.factor, settings_.delay, settings_.loop,
        settings_.destination, false,
        [&progress](double fraction) {
            if (progress) progress(float(fraction));
        },
        [&finished](bool ok) { finished = ok; }, &failure, settings_.quality);
    // finished stays false unless the converter's completion reports success; the outcome then
    // carries the error the converter filled in.
    if (!finished) return {failure, {}};
    return {std::nullopt, settings_.destination};
}

void GifJob::start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) {
    // The lambda holds its own copy of the job, so the background work does not depend on this
    // object staying alive.
    runJobInBackground([self = *this, stop = std::move(stop), progress = std::move(progress),
                     completion = std::move(completion)] {
        JobOutcome outcome = self.run(stop, progress);
        if (completion) completion(std::move(outcome));
    });
}

}  // namespace brindle
