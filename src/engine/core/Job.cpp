/*
 * Runs the destination check before a job starts and turns an engine step's ending into a
 * JobOutcome: an error with no output, or no error with the written URL.
 */
#include "Job.h"

#include <QFile>

#include "Destination.h"

namespace brindle {

std::optional<BLError> Job::checkDestination() const {
    const QUrl url = destination();
    // Non-local URLs and empty paths are refused before the file system is consulted.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return BLError::operationFailed("no destination file");
    return brindle::checkDestination(QFile::encodeName(url.toLocalFile()).toStdString(), sources());
}

void Job::checkAndStart(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) {
    if (auto refused = checkDestination()) {
        // A refusal reaches the completion at once, and start is never called.
        if (completion) completion({std::move(refused), {}});
        return;
    }
    start(std::move(stop), std::move(progress), std::move(completion));
}

std::function<void(std::optional<BLError>)> Job::endingAs(Completion completion, QUrl written) {
    return [completion = std::move(completion), written = std::move(written)](
               std::optional<BLError> error) {
        if (!completion) return;
        if (error)
            completion({std::move(error), {}});
        else
            completion({std::nullopt, written});
    };
}

}  // namespace brindle
