#pragma once

#include "BLUnitKitOC.h"
#include "Job.h"

namespace brindle {

// A GIF made from a range of a movie, as a job: `BLUnitKitOC::convertVAssetToGif`
// on the engine's pool. A stop ends the sampling and the frames so far are
// still written, so a stopped GIF ends as a success.
class GifJob : public Job {
  public:
    struct Settings {
        std::shared_ptr<const Asset> asset;
        TimeRange range;
        double factor = 1.0;
        double delay = 0.05;
        int loop = 0;
        int quality = GifQuantizer::kDefaultQuality;
        QUrl destination;
    };
    explicit GifJob(Settings settings) : settings_(std::move(settings)) {}

    std::vector<std::string> sources() const override;
    QUrl destination() const override { return settings_.destination; }
    void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) override;

    // The conversion on the calling thread; brindle-cli runs it so.
    JobOutcome run(const std::shared_ptr<BLBool>& stop, const Progress& progress) const;

  private:
    Settings settings_;
};

}  // namespace brindle
