#pragma once

#include <QString>

#include <functional>

#include <memory>
#include <optional>

#include "BLSaveJob.h"
#include "CliCommon.h"
#include "MediaTime.h"

namespace brindle {
class BLModel;
}

namespace brindle::cli {

// Ctrl-C from the start of the process on: it stops the job that runs or
// the one about to start.
void installInterruptHandler();

// The frame of a long command-line job: a progress bar on a terminal (unless
// quiet) and Ctrl-C setting the job's stop flag, for as long as it lives.
class JobScope {
  public:
    explicit JobScope(bool quiet);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

    const std::shared_ptr<BLBool>& stop() const { return stop_; }
    bool stopped() const { return stop_->boolValue(); }
    // Thread-safe; shows whole percents only. The handler may outlive the
    // scope: after it, it prints nothing.
    void progress(float fraction);
    std::function<void(float)> progressHandler() const;

    struct Bar;

  private:
    std::shared_ptr<BLBool> stop_;
    std::shared_ptr<Bar> bar_;
};

// Runs one save job to its end: a progress bar on a terminal (unless quiet),
// Ctrl-C stops it through the stop flag. Returns the process exit status.
int runSaveJob(const BLSaveRequest& request, const QString& inputForErrors, bool quiet);

// Seconds ("2.5") or HH:MM:SS[.fff] / MM:SS[.fff], kept exact.
std::optional<MediaTime> parseTime(const QString& text);

// Narrows `item`'s selection to --from/--to; false (usage printed) on a bad time.
bool applySelection(const ParsedArgs& args, BLModel& item);

// The ten output extensions, for messages.
QString knownExtensions();
// The output's extension when it is one of the ten (lower case), else empty.
std::optional<std::string> outputExtension(const QString& path);

}  // namespace brindle::cli
