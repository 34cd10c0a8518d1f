#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "BLError.h"

namespace brindle::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the job failed; one error line on stderr
    kExitUsage = 2,   // the command line itself is wrong
    kExitStopped = 130,
};

// The usage text of every command.
QString usageText();
int usageError(const QString& message);

// "brindle-cli: FILE: DOMAIN CODE: TEXT" on one line.
int reportError(const QString& file, const BLError& error);

// Splits arguments into positionals and "--name value" / "--flag" options.
// Returns false (after printing why) on an unknown option or a missing value.
struct ParsedArgs {
    QStringList positional;
    QStringList flags;                      // given --flags
    QList<QPair<QString, QString>> values;  // given --name value pairs, in order
    bool has(const QString& flag) const { return flags.contains(flag); }
    QString value(const QString& name) const;
};
bool parseArgs(const QStringList& args, const QStringList& knownFlags,
               const QStringList& knownValues, ParsedArgs& out);

}  // namespace brindle::cli
