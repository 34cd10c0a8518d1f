#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BLUnitKit.h"
#include "Destination.h"
#include "Job.h"
#include "ToolIdentifier.h"

namespace brindle {

// The export a tool's Save starts once the user has picked a destination and
// the export options: the window and the command line both run this.
struct BLSaveRequest {
    BLUnitPars record;
    bool isAudio = false;
    ToolIdentifier tool = ToolIdentifier::None;
    std::optional<std::string> extension;  // chosen in the export options
    double factor = 1.0;                   // the export options' scale factor
    QUrl destination;
    // The export options' choices; the record gets them whole. A trim's
    // pictures are copied where unchanged unless asked otherwise.
    ExportChoices choices{.fastCut = true};
    // Told once which route the pictures take; not part of the job itself.
    std::function<void(const std::string&)> onRouteChosen;
};

// The export as a job: the window and brindle-cli run it as they run every
// other Save.
class BLSaveJob : public Job {
  public:
    explicit BLSaveJob(BLSaveRequest request);
    const BLSaveRequest& request() const { return request_; }

    std::vector<std::string> sources() const override;
    QUrl destination() const override { return request_.destination; }
    // The export on the engine's pool; the outcome carries the destination
    // on success. A route listener set on the job takes the request's place.
    void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) override;

    static constexpr long kDestinationIsSourceCode = brindle::kDestinationIsSourceCode;

    // The extensions the export options offer for `asset`.
    static std::vector<std::string> offeredExtensions(const std::shared_ptr<const Asset>& asset,
                                                      bool isAudio, ToolIdentifier tool);
    // The record the engine gets: type from the extension, destination, and
    // the export options' factor.
    static BLUnitPars finalRecord(const BLSaveRequest& request);
    // Prepares the soundtrack (movie route) and runs the engine on the
    // caller's thread; the destination was checked by whoever started the
    // job. An existing destination is replaced only when the new file is
    // complete.
    static void start(const BLSaveRequest& request, std::shared_ptr<BLBool> stop,
                      BLUnitKit::Progress progress, BLUnitKit::Completion completion);

  private:
    BLSaveRequest request_;
};

}  // namespace brindle
