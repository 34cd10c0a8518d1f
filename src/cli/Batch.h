#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace brindle::cli {

// The commands that run on one input and so also on several, one job each.
QStringList batchCommandNames();

// Whether `args` (after the command's name) ask for a batch: several inputs,
// or -O, --name, --format or -j. An unknown option is left for the parser
// to report, either way as a usage error.
bool isBatchRequest(const QString& command, const QStringList& args);

// Runs the batch: checks the whole command line first (exit 2 and nothing
// written when it is wrong), then runs `runOne` with "IN -o OUT OPTIONS" per
// input on up to -j threads, and prints the summary. Returns the exit status.
int runBatch(const QString& command, const QStringList& args,
             const std::function<int(const QStringList&)>& runOne);

// The output types a batch command writes and the one it writes by default.
struct OutputTypes {
    QStringList writable;
    QString usual;
    // Written only when --format names them, never for being the input's own.
    QStringList onlyNamed;
};
OutputTypes outputTypesOf(const QString& command);

// The output's file name for the input at 1-based `position`: `{name}` is the
// input's name without its extension, `{ext}` the output type, `{n}` the
// position. Empty with `why` set for an unknown {field}.
QString expandName(const QString& pattern, const QString& input, const QString& extension,
                   int position, QString* why);

}  // namespace brindle::cli
