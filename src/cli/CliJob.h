#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "BLSaveJob.h"
#include "CliCommon.h"
#include "MediaTime.h"

namespace brindle {
class BLModel;
}

namespace brindle::cli {

// SIGINT (Ctrl-C), SIGTERM and SIGHUP from the start of the process on. While
// a job runs they stop it the one way a Stop does, so that it removes its
// partial and work files itself; with no job running there is nothing to
// clean up and the process ends at once. Either way the exit status is
// 128 + the signal's number.
void installInterruptHandler();

// The frame of a long command-line job: a progress bar on a terminal (unless
// quiet) and the signals setting the job's stop flag, for as long as it
// lives. Work folders and output files of a job are made inside one.
class JobScope {
  public:
    explicit JobScope(const JobOptions& options);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

    const std::shared_ptr<BLBool>& stop() const { return stop_; }
    bool stopped() const { return stop_->boolValue(); }
    // The exit status of a job that a signal stopped: 130, 143 or 129.
    static int stoppedExitCode();
    // Thread-safe; shows whole percents only. The handler may outlive the
    // scope: after it, it prints nothing.
    void progress(float fraction);
    std::function<void(float)> progressHandler() const;
    // Ends the progress bar's line, so that a message starts on its own.
    void endBar();

    // Exit statuses, with what goes with them: the time taken on stdout when
    // asked for; the stop's one line on stderr.
    int succeeded();
    int stoppedNothingWritten();

    struct Bar;

  private:
    std::shared_ptr<BLBool> stop_;
    std::shared_ptr<Bar> bar_;
    bool verbose_ = false;
    std::chrono::steady_clock::time_point started_;
};

// Runs one save job to its end: a progress bar on a terminal (unless quiet),
// a signal stops it through the stop flag. Returns the process exit status.
int runSaveJob(const BLSaveRequest& request, const QString& inputForErrors,
               const JobOptions& options);

// Waits for a job that reports once through a completion taking `Outcome`:
// `start` is handed that completion. The job holds what it uses, so waiting
// here is only for the result.
template <typename Outcome>
Outcome waitForJob(const std::function<void(std::function<void(Outcome)>)>& start) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto result = promise->get_future();
    start([promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
    return result.get();
}

// Seconds ("2.5") or HH:MM:SS[.fff] / MM:SS[.fff], kept exact.
std::optional<MediaTime> parseTime(const QString& text);

// Narrows `item`'s selection to --from/--to; false (usage printed) on a bad time.
bool applySelection(const ParsedArgs& args, BLModel& item);

// The ten output extensions, for messages.
QString knownExtensions();
// The output's extension when it is one of the ten (lower case), else empty.
std::optional<std::string> outputExtension(const QString& path);

}  // namespace brindle::cli
