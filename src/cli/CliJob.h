#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "BLSaveJob.h"
#include "CliCommon.h"
#include "Job.h"
#include "MediaTime.h"
#include "PartsSave.h"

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
// The signal that came, 0 for none yet.
int signalReceived();
// From now on a signal stops the running jobs instead of ending the process,
// also between jobs (a batch decides what its queued jobs do).
void beginJobs();

// The frame of a long command-line job: a progress bar on a terminal, else a
// plain line every few seconds (neither when quiet), and the signals setting
// the job's stop flag, for as long as it lives. Work folders and output files
// of a job are made inside one. `input` names the job in its lines;
// `mediaSeconds` is the length of the range it works through (0: unknown).
class JobScope {
  public:
    JobScope(const JobOptions& options, const QString& input, double mediaSeconds);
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
    // For the export's route notice: the route joins the progress text, with
    // --verbose also its own line, and with --fast a line when it is not a
    // fast cut.
    std::function<void(const std::string&)> routeHandler() const;

    // Exit statuses, with what goes with them: the time taken on stdout when
    // asked for; the stop's one line on stderr.
    int succeeded();
    int stoppedNothingWritten();

    struct Bar;

  private:
    std::shared_ptr<BLBool> stop_;
    std::shared_ptr<Bar> bar_;
    bool verbose_ = false;
    bool fastAsked_ = false;
    int slot_ = -1;  // in the signal handler's table of running jobs
    std::chrono::steady_clock::time_point started_;
};

// Whether runJob checks the job's destination first (a command that runs
// several jobs may have checked the last one's before the first started).
enum class DestinationCheck { Check, AlreadyChecked };

// Runs `job` to its end with the scope's stop token, and its progress bar
// (or `progress` when given); a refused destination is the outcome.
JobOutcome runJob(Job& job, const JobScope& scope, Job::Progress progress = {},
                  DestinationCheck check = DestinationCheck::Check);

// Runs one save job to its end: a progress bar on a terminal (unless quiet),
// a signal stops it through the stop flag. Returns the process exit status.
int runSaveJob(BLSaveRequest request, const QString& inputForErrors, const JobOptions& options);
// The same for a Save of several parts of one input (joined or one file each).
int runPartsJob(PartsSaveRequest request, const QString& inputForErrors, const JobOptions& options);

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
