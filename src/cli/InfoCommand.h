#pragma once

#include <QStringList>

namespace brindle::cli {

// info IN [--json]: the duration and tracks the engine sees in a file.
int runInfo(const QStringList& args);

}  // namespace brindle::cli
