#pragma once

#include <QUrl>

#include <memory>
#include <vector>

#include "BLSaveJob.h"
#include "Job.h"

namespace brindle {

// A trimmer's Save of several parts of its one file: the parts joined end to
// end in list order into one file, or one file per part. Either way one job:
// one progress over all of it and one stop.
struct PartsSaveRequest {
    // The Save of one part as the trimmer makes it; its record's asset is the
    // file the parts are cut from, its range is replaced by each part's.
    BLSaveRequest save;
    std::vector<TimeRange> parts;  // on the file's timeline, in list order
    // One file per part, named after the destination: "NAME.mp4" gives
    // "NAME-1.mp4", "NAME-2.mp4", ... in its folder.
    bool split = false;
};

class PartsSave {
  public:
    // Where split parts go: the destination's name with "-N" before its
    // extension, N counting from 1.
    static std::vector<QUrl> splitDestinations(const QUrl& destination, size_t count);
    // The Save of one part alone: the record narrowed to `part`.
    static BLSaveRequest partRequest(const BLSaveRequest& save, const TimeRange& part);
    // The parts joined: the file's ranges laid end to end in a composition
    // (every track, so the parts' sound stays with their pictures). A movie
    // made of a file's ranges is cut fast where it can be, as joined files are.
    static BLSaveRequest joinedRequest(const BLSaveRequest& save,
                                       const std::vector<TimeRange>& parts);

    // Runs the Save. One part is exactly the one-part Save. Joined, the new
    // file replaces the destination only when complete. Split, every part
    // is written under a hidden name first and all of them take their names
    // only once the last is complete: a stop or a failure removes what this
    // Save wrote and leaves files that were there before as they were.
    // `progress` runs on a background thread, `completion` once.
    static void start(const PartsSaveRequest& request, std::shared_ptr<BLBool> stop,
                      BLUnitKit::Progress progress, BLUnitKit::Completion completion);
};

// The parts' Save in the one shape of every Save, for the window and brindle-cli.
class PartsJob : public Job {
  public:
    explicit PartsJob(PartsSaveRequest request) : request_(std::move(request)) {}

    std::vector<std::string> sources() const override;
    // The file to show when done: the joined file, or the first part's.
    QUrl destination() const override;
    // The joined file's, or every part's name when split.
    std::optional<BLError> checkDestination() const override;
    void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) override;

  private:
    PartsSaveRequest request_;
};

}  // namespace brindle
