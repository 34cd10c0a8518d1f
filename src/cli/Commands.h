#pragma once

#include <QStringList>

namespace brindle::cli {

// Runs one brindle-cli command: `args` starts with its name. Returns the exit status.
int runCommand(QStringList args);

}  // namespace brindle::cli
