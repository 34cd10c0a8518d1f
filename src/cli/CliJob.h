#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "BLSaveJob.h"
#include "MediaTime.h"

namespace brindle::cli {

// Runs one save job to its end: a progress bar on a terminal (unless quiet),
// Ctrl-C stops it through the stop flag. Returns the process exit status.
int runSaveJob(const BLSaveRequest& request, const QString& inputForErrors, bool quiet);

// Seconds ("2.5") or HH:MM:SS[.fff] / MM:SS[.fff], kept exact.
std::optional<MediaTime> parseTime(const QString& text);

// The ten output extensions, for messages.
QString knownExtensions();
// The output's extension when it is one of the ten (lower case), else empty.
std::optional<std::string> outputExtension(const QString& path);

}  // namespace brindle::cli
