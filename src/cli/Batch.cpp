/*
 * Runs one command over several input files as a batch. It parses and checks the whole command
 * line and works out every output path before any job starts, refusing names that clash or that
 * would overwrite another job's input. It then hands each input to the caller's single-job runner
 * on up to -j worker threads. Each worker installs a BatchJobSink for its thread, so the job's
 * progress and messages reach the shared BatchDisplay and its first failure reason is kept in a
 * JobResult. After all threads join, the display is closed, a result table goes to stdout, and the
 * exit status is chosen from the results.
 */
#include "Batch.h"
#include "BatchDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "CliCommon.h"
#include "CliJob.h"

namespace brindle::cli {

namespace {

// Options only a batch takes. Any one of them makes a request a batch, and all of them are dropped
// from the options handed to each job.
const QStringList kBatchValues{"-O", "--name", "--format", "-j"};
// Upper bound for -j. A value outside 1 to this number is a usage error.
constexpr int kMaxParallel = 16;

// Sink for one batch job. Progress goes to this job's row of the shared display, chosen by its
// index; whole lines go above the block; and the job's failure reason is stored for the summary.
class BatchJobSink : public JobSink {
  public:
    BatchJobSink(BatchDisplay& display, int index, const QString& input)
        : display_(display), index_(index), input_(input) {}
    bool terminal() const override { return display_.terminal(); }
    void showProgress(const QString& line) override { display_.setLine(index_, line); }
    void message(const QString& line) override { display_.message(line); }
    // Keeps only the first reason given, so a later report for the same job does not replace the
    // cause shown in the summary.
    void failed(const QString& why) override {
        if (why_.isEmpty()) why_ = why;
    }
    QString input() const override { return input_; }
    const QString& why() const { return why_; }

  private:
    BatchDisplay& display_;
    const int index_;
    const QString input_;
    QString why_;
};

// One job's outcome. A result starts as Skipped, so a queued job that was never started (because a
// signal arrived) reports as skipped with no time.
struct JobResult {
    enum State { Skipped, Ok, Failed, Stopped } state = Skipped;
    QString why;
    double seconds = 0;
    bool usage = false;  // failed on an option its input made wrong
};

// Prints a header row and one row per input, then a totals line. counts is indexed by the State
// value, so the enum's four values must stay 0 to 3.
void printSummary(const QStringList& inputs, const QStringList& outputs,
                  const std::vector<JobResult>& results) {
    QList<QStringList> rows{{"input", "output", "time (s)", "result"}};
    int counts[4] = {};
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const JobResult& r = results[i];
        ++counts[r.state];
        QString result;
        switch (r.state) {
            case JobResult::Ok:
                result = "ok";
                break;
            case JobResult::Failed:
                result = "failed: " + r.why;
                break;
            case JobResult::Stopped:
                result = "stopped";
                break;
            case JobResult::Skipped:
                result = "skipped";
                break;
        }
        // A skipped job never ran and shows "-" for its time. Other jobs show seconds with one
        // decimal, e.g. 3.04 becomes "3.0".
        rows.append({inputs[i], outputs[i],
                     r.state == JobResult::Skipped ? QStringLiteral("-")
                                                   : QString::number(r.seconds, 'f', 1),
                     result});
    }
    // Widths are measured over every row, the header included. Only the first three columns are
    // padded; the result column is last and left as is.
    int widths[3] = {};
    for (const auto& row : rows)
        for (int c = 0; c < 3; ++c) widths[c] = std::max(widths[c], int(row[c].size()));
    for (const auto& row : rows) {
        const QString line = row[0].leftJustified(widths[0]) + "  " +
                             row[1].leftJustified(widths[1]) + "  " +
                             row[2].rightJustified(widths[2]) + "  " + row[3];
        std::printf("%s\n", qPrintable(line));
    }
    // The ok count is always printed, even at 0. The other counts appear only when nonzero, e.g.
    // "2 ok, 1 failed".
    QStringList totals{QStringLiteral("%1 ok").arg(counts[JobResult::Ok])};
    if (counts[JobResult::Failed])
        totals << QStringLiteral("%1 failed").arg(counts[JobResult::Failed]);
    if (counts[JobResult::Stopped])
        totals << QStringLiteral("%1 stopped").arg(counts[JobResult::Stopped]);
    if (counts[JobResult::Skipped])
        totals << QStringLiteral("%1 skipped").arg(counts[JobResult::Skipped]);
    std::printf("%s\n", qPrintable(totals.join(", ")));
    std::fflush(stdout);
}

}  // namespace

QStringList batchCommandNames() {
    return {"trim", "crop",    "speed", "extract-audio", "audio-trim",
            "gif",  "denoise", "voice", "tempo"};
}

OutputTypes outputTypesOf(const QString& command) {
    if (command == "trim" || command == "crop" || command == "speed")
        return {{"mp4", "mov", "m4v", "mkv"}, "mp4", {"mkv"}};
    if (command == "extract-audio" || command == "audio-trim")
        return {{"m4a", "mp3", "wav", "aifc", "aif", "3gp", "3g2"}, "m4a", {}};
    if (command == "gif") return {{"gif"}, "gif", {}};
    // Every other name falls through to here: denoise, voice and tempo, and also any command not
    // listed, write only wav.
    return {{"wav"}, "wav", {}};
}

// Copies the pattern piece by piece, replacing each {field} in turn. For example, pattern
// "{n}-{name}.{ext}" with input "clips/a.b.mov", extension "mp4" and position 3 gives "3-a.b.mp4";
// completeBaseName drops only the last suffix.
QString expandName(const QString& pattern, const QString& input, const QString& extension,
                   int position, QString* why) {
    // Matches a brace pair with no brace inside it. A lone "{" or "}" is copied as text, while
    // "{}" yields an empty key and so an unknown-field error.
    static const QRegularExpression field(QStringLiteral("\\{([^{}]*)\\}"));
    QString out;
    qsizetype at = 0;
    for (auto it = field.globalMatch(pattern); it.hasNext();) {
        const auto m = it.next();
        out += pattern.mid(at, m.capturedStart() - at);
        const QString key = m.captured(1);
        if (key == "name")
            out += QFileInfo(input).completeBaseName();
        else if (key == "ext")
            out += extension;
        else if (key == "n")
            out += QString::number(position);
        else {
            if (why)
                *why =
                    QStringLiteral("--name: unknown field {%1}; use {name}, {ext} or {n}").arg(key);
            // Callers treat an empty result as failure. why is filled only when the caller passed
            // one.
            return {};
        }
        at = m.capturedEnd();
    }
    // Adds the text after the last field, or the whole pattern when it has none.
    return out + pattern.mid(at);
}

// Counts inputs with the same positional rule parseArgs uses. The word after a value option is
// skipped, so "a.mp4 --from 2 b.mp4" counts 2 inputs and is a batch, while "a.mp4 -o out.mp4"
// counts 1. A command without commandOptions is never a batch. Unknown options are neither counted
// nor skipped.
bool isBatchRequest(const QString& command, const QStringList& args) {
    CommandOptions options;
    if (!commandOptions(command, options)) return false;
    // -o is added because single jobs take it, but commandOptions does not list it.
    const QStringList values = options.values + QStringList{"-o"};
    int inputs = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (kBatchValues.contains(a)) return true;
        if (values.contains(a))
            ++i;
        else if (!a.startsWith('-') || a == "-" || a == "--")
            ++inputs;
    }
    return inputs > 1;
}

int runBatch(const QString& command, const QStringList& args,
             const std::function<int(const QStringList&)>& runOne) {
    CommandOptions options;
    // For a command commandOptions does not know, options stays empty, and parseArgs then rejects
    // that command's options.
    commandOptions(command, options);
    ParsedArgs parsed;
    // Accepts every option of the single command plus the batch-only ones and -o. On failure
    // parseArgs has already printed the usage error.
    if (!parseArgs(args, options.flags + JobOptions::flags(),
                   options.values + kBatchValues + QStringList{"-o"}, parsed))
        return kExitUsage;
    const QStringList& inputs = parsed.positional;
    if (inputs.isEmpty()) return usageError(command + " takes one or more input files");
    const QString folder = parsed.value("-O");
    // -o is parsed only to give a clearer message. With several inputs it points to -O; with one
    // input it means -o was mixed with the batch-only options.
    if (!parsed.value("-o").isEmpty())
        return usageError(
            inputs.size() > 1
                ? QStringLiteral("-o OUT takes one input file; with several inputs use -O DIR")
                : QStringLiteral("-o OUT goes without -O, --name, --format and -j"));
    if (folder.isEmpty()) return usageError(QStringLiteral("several inputs need -O DIR"));
    // The folder must already exist; nothing here creates it.
    if (!QFileInfo(folder).isDir())
        return usageError(QStringLiteral("-O %1: no such folder").arg(folder));
    int parallel = 1;
    // Defaults to 1. "-j 0", "-j 17" and "-j x" are all refused.
    if (!parsed.value("-j").isEmpty()) {
        bool ok = false;
        parallel = parsed.value("-j").toInt(&ok);
        if (!ok || parallel < 1 || parallel > kMaxParallel)
            return usageError(QStringLiteral("-j takes 1 to %1 jobs").arg(kMaxParallel));
    }
    // Option clashes and bad times are checked here, so a command-line mistake stops the whole
    // batch before any job runs.
    if (parsed.has("--fast") && parsed.has("--exact-reencode"))
        return usageError(QStringLiteral("--fast and --exact-reencode exclude each other"));
    // parseTime is used only to validate here; each job parses its own copy of the option.
    for (const char* name : {"--from", "--to"}) {
        const QString text = parsed.value(name);
        if (!text.isEmpty() && !parseTime(text))
            return usageError(QStringLiteral("bad time for %1: %2").arg(name, text));
    }
    const OutputTypes types = outputTypesOf(command);
    // Lowercased, so "--format MP4" is accepted and chooses "mp4".
    const QString format = parsed.value("--format").toLower();
    if (!parsed.value("--format").isEmpty() && !types.writable.contains(format))
        return usageError(
            QStringLiteral("%1 writes one of: %2").arg(command, types.writable.join(", ")));
    const QString pattern =
        parsed.value("--name").isEmpty() ? QStringLiteral("{name}.{ext}") : parsed.value("--name");
    // Without {name} or {n}, every input would expand to the same file. With one input any fixed
    // name such as "out.mp4" is allowed.
    if (inputs.size() > 1 && !pattern.contains("{name}") && !pattern.contains("{n}"))
        return usageError(QStringLiteral(
            "--name needs {name} or {n} with several inputs, or they share one file"));

    // Every output path, before anything runs. A job may not write over what
    // another one reads: with -j they would run at once.
    auto identity = [](const QString& path) {
        // canonicalFilePath resolves links but is empty for a file that does not exist yet.
        // Outputs still to be written therefore fall back to a cleaned absolute path, so different
        // spellings of one path still compare equal.
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    std::vector<QString> inputIds;
    for (const QString& input : inputs) inputIds.push_back(identity(input));
    QStringList outputs;
    std::set<QString> taken;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        // The input keeps its own type only when the command writes it and it is not
        // only-on-request. For trim, "x.mov" stays mov, while "x.mkv" and "x.avi" become mp4;
        // --format overrides both.
        const QString own = QFileInfo(inputs[i]).suffix().toLower();
        const bool ownKept = types.writable.contains(own) && !types.onlyNamed.contains(own);
        const QString extension = !format.isEmpty() ? format : ownKept ? own : types.usual;
        QString why;
        const QString name = expandName(pattern, inputs[i], extension, int(i + 1), &why);
        // An empty name with no reason set comes from a pattern whose fields all expand to
        // nothing.
        if (name.isEmpty())
            return usageError(why.isEmpty() ? QStringLiteral("--name gives an empty file name")
                                            : why);
        // The job takes its type from the name, as a single job does from -o.
        if (!types.writable.contains(QFileInfo(name).suffix().toLower()))
            return usageError(QStringLiteral("--name: %1 does not end in a type %2 writes (%3)")
                                  .arg(name, command, types.writable.join(", ")));
        const QString output = QDir(folder).filePath(name);
        const QString id = identity(output);
        // Fails when two inputs map to one output, e.g. a/x.mp4 and b/x.mp4 both producing
        // DIR/x.mp4.
        if (!taken.insert(id).second)
            return usageError(QStringLiteral("two inputs would both be written to %1").arg(output));
        // Compares this output only with the other jobs' inputs; the job's own input is not
        // compared here.
        for (size_t other = 0; other < inputIds.size(); ++other)
            if (other != size_t(i) && inputIds[other] == id)
                return usageError(QStringLiteral("%1 would be written over while %2 reads it")
                                      .arg(output, inputs[qsizetype(other)]));
        outputs << output;
    }

    // What every job gets besides its input and output.
    QStringList common = parsed.flags;
    // -O, --name, --format and -j are dropped. Every other value and flag goes to each job in the
    // given order, after its own input and output.
    for (const auto& [key, value] : parsed.values)
        if (!kBatchValues.contains(key)) common << key << value;

    QStringList labels;
    for (const QString& input : inputs) labels << QFileInfo(input).fileName();
    BatchDisplay display(stderr, isatty(STDERR_FILENO), labels);
    // One result per input, by index. Each entry is written only by the thread that took that
    // index, so it needs no lock.
    std::vector<JobResult> results(inputs.size());
    // Each increment hands out a distinct index, so jobs start in input order and each runs
    // exactly once across all threads.
    std::atomic<qsizetype> next{0};
    beginJobs();
    auto work = [&] {
        for (qsizetype i; (i = next++) < inputs.size();) {
            // Once stopped, the queued jobs are not started.
            if (signalReceived()) continue;
            BatchJobSink sink(display, int(i), inputs[i]);
            display.setRunning(int(i), true);
            // The sink lives on this thread's stack. It is cleared right after the job, so nothing
            // printed later on this thread reaches a destroyed sink.
            setCurrentJobSink(&sink);
            const auto started = std::chrono::steady_clock::now();
            const int code = runOne(QStringList{inputs[i], "-o", outputs[i]} + common);
            setCurrentJobSink(nullptr);
            display.setRunning(int(i), false);
            JobResult& r = results[i];
            r.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // A status above 128 means a signal stopped the job. kExitUsage counts as Failed but
            // also sets usage.
            r.state = code == kExitOk ? JobResult::Ok
                      : code > 128    ? JobResult::Stopped
                                      : JobResult::Failed;
            r.usage = code == kExitUsage;
            // Falls back to "exit status N" when the job gave no reason through its sink.
            r.why = sink.why().isEmpty() ? QStringLiteral("exit status %1").arg(code) : sink.why();
        }
    };
    std::vector<std::thread> threads;
    // Starts no more threads than inputs, e.g. -j 8 with 3 inputs starts 3.
    for (int t = 0; t < std::min<qsizetype>(parallel, inputs.size()); ++t)
        threads.emplace_back(work);
    for (auto& t : threads) t.join();
    // Closed only after every thread has joined, so no job redraws the block between its removal
    // and the table.
    display.close();
    printSummary(inputs, outputs, results);

    const bool anyStopped = std::any_of(results.begin(), results.end(), [](const JobResult& r) {
        return r.state == JobResult::Stopped || r.state == JobResult::Skipped;
    });
    // When a signal arrived and any job was stopped or never started, the batch reports being
    // stopped rather than failed.
    if (anyStopped && signalReceived()) return JobScope::stoppedExitCode();
    // The same wrong option in every job is the command line's fault.
    if (std::all_of(results.begin(), results.end(), [](const JobResult& r) { return r.usage; }))
        return kExitUsage;
    // Any result other than Ok fails the batch, including stopped or skipped jobs when no signal
    // was seen.
    const bool anyFailed = std::any_of(results.begin(), results.end(),
                                       [](const JobResult& r) { return r.state != JobResult::Ok; });
    return anyFailed ? kExitFailed : kExitOk;
}

}  // namespace brindle::cli
