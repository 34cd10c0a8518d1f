/*
 * Runs a trimmer's Save of several parts of one file, either as one Save (a single part, or all
 * parts joined end to end in a composition) or as a chain of Saves, one per part. A split Save
 * first offers each part's own Save to recordJob, and if any is taken it completes as stopped and
 * writes nothing. Otherwise a SplitRun holds one request per part aimed at a hidden staging name,
 * starts each part from the completion of the one before, and scales each part's progress into its
 * share by duration. Once the last part completes, every staged file is renamed to its final name;
 * a stop or failure removes the staged files instead. PartsJob wraps all of this as a Job that
 * runs in the background.
 */
#include "PartsSave.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "Background.h"
#include "Composition.h"
#include "Diagnostics.h"
#include "JobRecorder.h"

namespace brindle {

namespace {

namespace fs = std::filesystem;

// Encoded as QFile names files on disk, so std::filesystem sees the same path Qt would.
std::string localPath(const QUrl& url) {
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

// A hidden name beside `final` that no other Save picks: the part waits
// there until every part is complete. The extension stays last, as some
// writers go by it.
std::string stagingPath(const std::string& final) {
    const QFileInfo info(QFile::decodeName(final.c_str()));
    // 64 random bits as 16 hex digits, zero-padded, so two Saves to the same final name get
    // different staging names; "clip-1.mp4" becomes ".clip-1.partial-<token>.mp4".
    const QString token =
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    // No extension gives no suffix, so the staging name gets no trailing dot.
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString name =
        QStringLiteral(".%1.partial-%2%3").arg(info.completeBaseName(), token, suffix);
    // Kept in the final name's own folder, so the rename in finish stays within one folder.
    return QFile::encodeName(info.dir().filePath(name)).toStdString();
}

// The parts of a split Save, one after another on the pool: each starts from
// the completion of the one before.
class SplitRun : public std::enable_shared_from_this<SplitRun> {
  public:
    std::vector<BLSaveRequest> requests;  // to the staging names
    std::vector<std::string> staged, finals;
    std::vector<double> lengths;  // each part's share of the progress
    // Shared with the caller and every part's job; start always sets it, so a stop between two
    // parts is seen before the next one begins.
    std::shared_ptr<BLBool> stop;
    BLUnitKit::Progress progress;
    BLUnitKit::Completion completion;

    // Called once by start, then again from each part's completion; next_ counts the parts already
    // complete. Progress is mapped through the parts' lengths: with lengths 10, 30 and 60, the
    // second part has base 0.1 and share 0.3, so its 0.5 is shown as 0.25.
    void runNext() {
        if (next_ == requests.size()) return finish();
        if (stop && stop->boolValue()) return fail(BLError::stopped());
        const size_t index = next_;
        double before = 0, total = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            if (i < index) before += lengths[i];
            total += lengths[i];
        }
        // The total is zero only when every length was clamped to zero; progress then stays at 0
        // instead of dividing by zero.
        const double share = total > 0 ? lengths[index] / total : 0;
        const double base = total > 0 ? before / total : 0;
        // Only the captured copies keep the run alive once start returns, so each callback holds
        // one.
        auto self = shared_from_this();
        BLUnitKit::Progress partProgress;
        // report calls progress without checking it, so a part gets a progress callback only when
        // the caller gave one.
        if (progress)
            partProgress = [self, base, share](float value) {
                self->report(float(base + share * std::clamp(double(value), 0.0, 1.0)));
            };
        BLSaveJob::start(requests[index], stop, std::move(partProgress),
                         [self](std::optional<BLError> error) {
                             // next_ advances only after a part succeeds, and the next part starts
                             // from inside this completion.
                             if (error) return self->fail(*error);
                             ++self->next_;
                             self->runNext();
                         });
    }

  private:
    size_t next_ = 0;
    // Guards shown_ and the call to progress, because a late report from one part can overlap the
    // next part's.
    std::mutex progressMutex_;
    float shown_ = 0;

    // Never backwards: a part's progress loop may report once more after
    // the next part has begun.
    void report(float value) {
        std::lock_guard lock(progressMutex_);
        // A late 0.1 from the first part, arriving after the second part showed 0.12, is dropped.
        if (value < shown_) return;
        shown_ = value;
        progress(value);
    }

    void removeStaged() {
        // Errors are ignored: a part that never started has no staged file to remove.
        std::error_code ignored;
        for (const std::string& path : staged) fs::remove(path, ignored);
    }

    // Removes every staged file, including those of parts already complete; the final names are
    // never touched on this path.
    void fail(const BLError& error) {
        removeStaged();
        if (completion) completion(error);
    }

    // Every part is complete: each takes its name, replacing an older file.
    void finish() {
        for (size_t i = 0; i < staged.size(); ++i) {
            std::error_code ec;
            // fs::rename replaces a file already at the final name.
            fs::rename(staged[i], finals[i], ec);
            if (ec) {
                std::error_code ignored;
                // Renames made before part i stay in place; the staged files from i onward are
                // removed.
                for (size_t k = i; k < staged.size(); ++k) fs::remove(staged[k], ignored);
                return completion
                           ? completion(BLError::outputFailed(finals[i], "rename to", ec.message()))
                           : void();
            }
        }
        if (completion) completion(std::nullopt);
    }
};

}  // namespace

// completeBaseName keeps inner dots: "a.b.mp4" with a count of 2 gives "a.b-1.mp4" and
// "a.b-2.mp4", and a name with no extension gives "NAME-1". A count of 0 gives no names.
std::vector<QUrl> PartsSave::splitDestinations(const QUrl& destination, size_t count) {
    const QFileInfo info(destination.toLocalFile());
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    std::vector<QUrl> urls;
    for (size_t i = 1; i <= count; ++i)
        urls.push_back(QUrl::fromLocalFile(info.dir().filePath(
            QStringLiteral("%1-%2%3").arg(info.completeBaseName()).arg(i).arg(suffix))));
    return urls;
}

BLSaveRequest PartsSave::partRequest(const BLSaveRequest& save, const TimeRange& part) {
    // Only the range changes; the destination is the whole Save's, and split callers replace it.
    BLSaveRequest request = save;
    request.record.timeRange = part;
    return request;
}

BLSaveRequest PartsSave::joinedRequest(const BLSaveRequest& save,
                                       const std::vector<TimeRange>& parts) {
    auto joined = Composition::create();
    // The composition time where the next part goes, advanced by each inserted part's duration:
    // parts of 5 s and 3 s put the second at 5 s, and the range becomes 0 to 8 s.
    MediaTime at = MediaTime::zero();
    for (const TimeRange& part : parts) {
        if (auto error = joined->insertTimeRange(part, save.record.asset, at)) {
            // A part that fails to insert is skipped and does not advance `at`, so the parts after
            // it close up.
            diagnostics::warn("a part left out of the joined save: " + error->summary());
            continue;
        }
        at = at + part.duration;
    }
    BLSaveRequest request = save;
    request.record.asset = joined;
    request.record.timeRange = TimeRange(MediaTime::zero(), at);
    return request;
}

void PartsSave::start(const PartsSaveRequest& request, std::shared_ptr<BLBool> stop,
                      BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
    // Captures completion by reference; every use comes before completion is moved into the run.
    auto refuse = [&](const std::string& why) {
        if (completion) completion(BLError::operationFailed(why));
    };
    if (request.parts.empty()) return refuse("no part to save");
    // All parts are checked before anything starts, whichever mode follows.
    for (const TimeRange& part : request.parts)
        if (!part.isValid() || part.duration <= MediaTime::zero())
            return refuse("a part to save is empty");
    if (!request.split) {
        if (request.parts.size() == 1)
            return BLSaveJob::start(partRequest(request.save, request.parts.front()),
                                    std::move(stop), std::move(progress), std::move(completion));
        return BLSaveJob::start(joinedRequest(request.save, request.parts), std::move(stop),
                                std::move(progress), std::move(completion));
    }

    // The same function gives PartsJob::destination its first name, so the file shown matches what
    // is written.
    const std::vector<QUrl> finals =
        splitDestinations(request.save.destination, request.parts.size());
    // Recorded as the Saves of each part alone, to their own names.
    bool recorded = false;
    for (size_t i = 0; i < finals.size(); ++i) {
        RecordedJob job;
        job.kind = "export";
        job.save = partRequest(request.save, request.parts[i]);
        job.save.destination = finals[i];
        // recordJob is called before the ||, so every part is offered even after one has been
        // recorded.
        recorded = recordJob(job) || recorded;
    }
    if (recorded) {
        if (completion) completion(BLError::stopped());
        return;
    }

    auto run = std::make_shared<SplitRun>();
    for (size_t i = 0; i < finals.size(); ++i) {
        const std::string final = localPath(finals[i]);
        // Refused before the run starts, so nothing has been written yet.
        if (!finals[i].isLocalFile()) return refuse("parts are saved to local files only");
        run->finals.push_back(final);
        run->staged.push_back(stagingPath(final));
        BLSaveRequest part = partRequest(request.save, request.parts[i]);
        // The part's Save writes to its staging name, turned back into a URL.
        part.destination = QUrl::fromLocalFile(QFile::decodeName(run->staged.back().c_str()));
        run->requests.push_back(std::move(part));
        // The part's length in seconds weights its share of the progress.
        run->lengths.push_back(std::max(0.0, request.parts[i].duration.seconds()));
    }
    // A fresh flag when the caller gave none, so run->stop is never null.
    run->stop = stop ? std::move(stop) : std::make_shared<BLBool>();
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    run->runNext();
}

std::vector<std::string> PartsJob::sources() const {
    // The sources of the one Save as given, whatever the parts.
    return BLSaveJob(request_.save).sources();
}

QUrl PartsJob::destination() const {
    // The joined file, a one-part Save, or an empty list all show the Save's own destination.
    if (!request_.split || request_.parts.empty()) return request_.save.destination;
    return PartsSave::splitDestinations(request_.save.destination, request_.parts.size()).front();
}

std::optional<BLError> PartsJob::checkDestination() const {
    if (request_.parts.empty()) return std::nullopt;  // refused by start, with its reason
    if (!request_.split) return Job::checkDestination();
    // Collected once and checked against every part's name.
    const std::vector<std::string> files = sources();
    for (const QUrl& part : PartsSave::splitDestinations(request_.save.destination,
                                                         request_.parts.size())) {
        // At the first part name that is not a local file, the check is left to
        // Job::checkDestination.
        if (!part.isLocalFile()) return Job::checkDestination();
        if (auto refused = brindle::checkDestination(localPath(part), files)) return refused;
    }
    return std::nullopt;
}

void PartsJob::start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) {
    // A copy, so that setting the route handler leaves request_ unchanged.
    PartsSaveRequest request = request_;
    if (route_) request.save.onRouteChosen = route_;
    // Taken on the calling thread before the background run and handed to endingAs along with the
    // completion.
    const QUrl written = destination();
    runInBackground([request = std::move(request), stop = std::move(stop),
                     progress = std::move(progress), completion = std::move(completion), written] {
        PartsSave::start(request, stop, progress, endingAs(completion, written));
    });
}

}  // namespace brindle
