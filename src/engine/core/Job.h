#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BLBool.h"
#include "BLError.h"

namespace brindle {

// How a job ended: its error (a stop is `BLError::isStopped`), or the file it
// wrote.
struct JobOutcome {
    std::optional<BLError> error;
    QUrl output;
};

// One Save, whatever the tool: files in, one file out. The window and
// brindle-cli run every job the same way: check the destination once, start
// it with a stop token and two handlers, wait for nothing. The check is the
// caller's (checkDestination, or checkAndStart): nothing below start checks
// the destination again.
class Job {
  public:
    using Progress = std::function<void(float)>;
    using Completion = std::function<void(JobOutcome)>;
    using RouteListener = std::function<void(const std::string&)>;

    virtual ~Job() = default;

    // The files the job reads: its destination is never one of them.
    virtual std::vector<std::string> sources() const = 0;
    virtual QUrl destination() const = 0;
    // Whether the job may write its destination: 4101 when it is one of the
    // sources under any name, an error naming it and the system's reason when
    // no new file can take its place; nothing when it may go ahead.
    virtual std::optional<BLError> checkDestination() const;

    // Returns at once; the work runs on the engine's pool. `progress` (0 to 1)
    // and `completion` (exactly once) come on the engine's threads and must
    // not wait for the caller's. A stop request through `stop` ends the job
    // with `BLError::stopped()` (the GIF keeps the frames made so far) and
    // leaves no partial file.
    virtual void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) = 0;
    // checkDestination, then start: a refusal is the outcome, told at once.
    // For a caller that has no refusal of its own to show first.
    void checkAndStart(std::shared_ptr<BLBool> stop, Progress progress, Completion completion);

    // The route line: which way the pictures are written, told once before
    // anything is written by the jobs that have a choice (the export).
    void setRouteListener(RouteListener listener) { route_ = std::move(listener); }

  protected:
    // An engine step's ending (an error, or none) as this job's outcome: on
    // success the file it wrote.
    static std::function<void(std::optional<BLError>)> endingAs(Completion completion,
                                                               QUrl written);

    RouteListener route_;
};

}  // namespace brindle
