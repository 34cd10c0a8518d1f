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
    // A signal stopped the job: 128 + its number (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).
};

// Where a job run as part of a batch sends what it would print on stderr,
// so that the batch can keep its progress block and summary in order. Set
// per thread: every other job prints as it always did.
class JobSink {
  public:
    virtual ~JobSink() = default;
    virtual bool terminal() const = 0;  // progress as a redrawn block, not plain lines
    // The job's current progress line (terminal only).
    virtual void showProgress(const QString& line) = 0;
    // One whole line for stderr.
    virtual void message(const QString& line) = 0;
    // Why the job failed, for the summary.
    virtual void failed(const QString& why) = 0;
    // The input the job works on, for messages that name it.
    virtual QString input() const = 0;
};
JobSink* currentJobSink();
void setCurrentJobSink(JobSink* sink);

// One line on stderr, or to the running batch's sink.
void printLine(const QString& line);

// The usage text of every command.
QString usageText();
// The lines of usageText() about `command` (its synopsis and notes); empty
// for a command it does not list.
QString commandUsage(const QString& command);
int usageError(const QString& message);

// "brindle-cli: FILE: DOMAIN CODE: TEXT" on one line.
int reportError(const QString& file, const BLError& error);
// The same for a job's error: FILE is the file written when writing it was
// what failed, else `input`.
int reportJobError(const QString& input, const BLError& error);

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

// What every job command takes besides its own options.
struct JobOptions {
    bool quiet = false;      // -q / --quiet: no progress bar
    bool verbose = false;    // --verbose: the time the job took, on stdout; the cut route
    bool fastAsked = false;  // --fast given: say so when the cut cannot be fast
    static JobOptions of(const ParsedArgs& args);
    static QStringList flags();
};

// The options a command that runs on one input takes besides JobOptions and
// -o; false for other commands.
struct CommandOptions {
    QStringList flags;
    QStringList values;
};
bool commandOptions(const QString& command, CommandOptions& out);

}  // namespace brindle::cli
