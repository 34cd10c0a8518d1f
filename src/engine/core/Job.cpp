#include "Job.h"

#include <QFile>

#include "Destination.h"

namespace brindle {

std::optional<BLError> Job::checkDestination() const {
    const QUrl url = destination();
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return BLError::operationFailed("no destination file");
    return brindle::checkDestination(QFile::encodeName(url.toLocalFile()).toStdString(), sources());
}

}  // namespace brindle
