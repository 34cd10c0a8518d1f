#include "CliJob.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

#include "BLModel.h"
#include "CliCommon.h"
#include "Progress.h"

namespace brindle::cli {

namespace {

// The first signal that came, 0 for none.
std::atomic<int> g_signal{0};
// The running jobs' stop flags; a batch runs up to 16 at once. A fixed table
// of atomics, so that the handler only loads and stores.
constexpr int kStopSlots = 64;
std::atomic<std::atomic<bool>*> g_stops[kStopSlots];
// Set once a job has begun: from then on the command ends by itself.
std::atomic<bool> g_jobBegun{false};

extern "C" void onSignal(int number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    bool anyRunning = false;
    for (auto& slot : g_stops) {
        if (std::atomic<bool>* stop = slot.load()) {
            stop->store(true);
            anyRunning = true;
        }
    }
    if (anyRunning) return;
    // Before any job: no file of ours exists, nothing to clean up. After
    // one, its outcome (perhaps a finished file) decides the exit status, so
    // a late signal must not turn it into "stopped".
    if (!g_jobBegun.load()) _exit(128 + g_signal.load());
}

// A flag the handler may reach is never freed: a job's flag outlives its
// scope in the export's own threads, and a signal may land between the
// handler reading a slot and storing through it. One small block per job.
void keepForLife(const StopToken& token) {
    static std::mutex mutex;
    static std::vector<StopToken> kept;
    std::lock_guard lock(mutex);
    kept.push_back(token);
}

int takeStopSlot(std::atomic<bool>* flag) {
    for (int i = 0; i < kStopSlots; ++i) {
        std::atomic<bool>* none = nullptr;
        if (g_stops[i].compare_exchange_strong(none, flag)) return i;
    }
    return -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct JobScope::Bar {
    enum class Mode { Off, Terminal, Plain };
    std::mutex mutex;
    Mode mode = Mode::Off;
    JobSink* sink = nullptr;  // a batch's; left alone once the job has ended
    QString input;
    ProgressEstimator estimator;
    PlainLineSchedule schedule;
    QString route;
    QString shown;  // the bar's text on the terminal now, empty for none
    bool ended = false;
    std::chrono::steady_clock::time_point started;
};

void installInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

int signalReceived() {
    return g_signal.load();
}

void beginJobs() {
    g_jobBegun.store(true);
}

JobScope::JobScope(const JobOptions& options, const QString& input, double mediaSeconds)
    : stop_(std::make_shared<BLBool>()),
      bar_(std::make_shared<Bar>()),
      verbose_(options.verbose),
      fastAsked_(options.fastAsked),
      started_(std::chrono::steady_clock::now()) {
    bar_->sink = currentJobSink();
    bar_->input = input;
    bar_->estimator.setMediaSeconds(mediaSeconds);
    bar_->started = started_;
    if (!options.quiet) {
        const bool terminal = bar_->sink ? bar_->sink->terminal() : isatty(STDERR_FILENO);
        bar_->mode = terminal ? Bar::Mode::Terminal : Bar::Mode::Plain;
    }
    g_jobBegun.store(true);
    keepForLife(stop_->token());
    slot_ = takeStopSlot(stop_->token().flag());
    // A signal that came just before the job began stops it at once.
    if (g_signal.load()) stop_->setBoolValue(true);
}

JobScope::~JobScope() {
    endBar();
    if (slot_ >= 0) g_stops[slot_].store(nullptr);
}

namespace {

// Clears the bar from its line; the caller holds the lock.
void clearBarLocked(JobScope::Bar& bar) {
    if (bar.sink || bar.shown.isEmpty()) return;
    std::fputs("\r\033[K", stderr);
}

void redrawBarLocked(JobScope::Bar& bar) {
    if (bar.mode != JobScope::Bar::Mode::Terminal) return;
    const QString text = barText(bar.estimator, bar.route);
    if (bar.sink) {
        bar.sink->showProgress(text);
    } else {
        std::fprintf(stderr, "\r%s\033[K", qPrintable(text));
        std::fflush(stderr);
    }
    bar.shown = text;
}

// A whole line on stderr without tearing the bar.
void messageLocked(JobScope::Bar& bar, const QString& line) {
    if (bar.sink) {
        bar.sink->message(line);
        return;
    }
    clearBarLocked(bar);
    std::fprintf(stderr, "%s\n", qPrintable(line));
    if (!bar.shown.isEmpty()) redrawBarLocked(bar);
}

void showProgress(JobScope::Bar& bar, float fraction) {
    std::lock_guard lock(bar.mutex);
    if (bar.mode == JobScope::Bar::Mode::Off) return;
    bar.estimator.update(fraction, secondsSince(bar.started));
    if (bar.mode == JobScope::Bar::Mode::Plain) {
        if (bar.schedule.due(bar.estimator.elapsed()))
            messageLocked(bar, plainLine(bar.input, bar.estimator, bar.route));
        return;
    }
    if (barText(bar.estimator, bar.route) != bar.shown) redrawBarLocked(bar);
}

}  // namespace

void JobScope::endBar() {
    std::lock_guard lock(bar_->mutex);
    if (bar_->mode == Bar::Mode::Terminal && !bar_->sink && !bar_->shown.isEmpty())
        std::fputc('\n', stderr);
    bar_->mode = Bar::Mode::Off;
    bar_->shown.clear();
    bar_->ended = true;
}

std::function<void(const std::string&)> JobScope::routeHandler() const {
    auto bar = bar_;
    const bool verbose = verbose_, fastAsked = fastAsked_;
    return [bar, verbose, fastAsked](const std::string& text) {
        std::lock_guard lock(bar->mutex);
        bar->route = QString::fromStdString(text);
        // Only while the job runs: after it ends the sink may be gone.
        if (bar->ended && bar->sink) return;
        const bool slow = !bar->route.startsWith(QLatin1String("fast cut"));
        // A batch cuts fast by default and its jobs pass by unwatched: a
        // fallback is said there whether or not --fast was given.
        if ((fastAsked || bar->sink) && slow)
            messageLocked(
                *bar, QStringLiteral("brindle-cli: %1: warning: %2").arg(bar->input, bar->route));
        else if (verbose)
            messageLocked(*bar, QStringLiteral("brindle-cli: %1: %2").arg(bar->input, bar->route));
        if (!bar->shown.isEmpty()) redrawBarLocked(*bar);
    };
}

int JobScope::stoppedExitCode() {
    const int number = g_signal.load();
    return 128 + (number ? number : SIGINT);
}

int JobScope::succeeded() {
    endBar();
    // In a batch the summary gives each job's time.
    if (verbose_ && !bar_->sink) {
        std::printf("time interval: %f ms\n", secondsSince(started_) * 1000.0);
    }
    return kExitOk;
}

int JobScope::stoppedNothingWritten() {
    endBar();
    printLine(bar_->sink
                  ? QStringLiteral("brindle-cli: %1: stopped; nothing was written").arg(bar_->input)
                  : QStringLiteral("brindle-cli: stopped; nothing was written"));
    return stoppedExitCode();
}

void JobScope::progress(float fraction) {
    showProgress(*bar_, fraction);
}

std::function<void(float)> JobScope::progressHandler() const {
    auto bar = bar_;
    return [bar](float fraction) { showProgress(*bar, fraction); };
}

JobOutcome runJob(Job& job, const JobScope& scope, Job::Progress progress,
                  DestinationCheck check) {
    if (!progress) progress = scope.progressHandler();
    return waitForJob<JobOutcome>([&](Job::Completion done) {
        if (check == DestinationCheck::Check)
            job.checkAndStart(scope.stop(), std::move(progress), std::move(done));
        else
            job.start(scope.stop(), std::move(progress), std::move(done));
    });
}

namespace {

// One Save under one progress bar and one stop, its route line told on the bar.
int runScoped(Job& job, const QString& inputForErrors, const JobOptions& options, double length) {
    JobScope scope(options, inputForErrors, length);
    job.setRouteListener(scope.routeHandler());
    const std::optional<BLError> result = runJob(job, scope).error;
    if (!result) return scope.succeeded();
    if (result->isStopped() && scope.stopped()) return scope.stoppedNothingWritten();
    scope.endBar();
    return reportJobError(inputForErrors, *result);
}

}  // namespace

int runSaveJob(BLSaveRequest request, const QString& inputForErrors, const JobOptions& options) {
    const auto& range = request.record.timeRange;
    const double length = range                  ? range->duration.seconds()
                          : request.record.asset ? request.record.asset->duration().seconds()
                                                 : 0.0;
    BLSaveJob save(std::move(request));
    return runScoped(save, inputForErrors, options, length);
}

int runPartsJob(PartsSaveRequest request, const QString& inputForErrors,
                const JobOptions& options) {
    double length = 0;
    for (const TimeRange& part : request.parts) length += part.duration.seconds();
    PartsJob parts(std::move(request));
    return runScoped(parts, inputForErrors, options, length);
}

std::optional<MediaTime> parseTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:(\\d+):)?(\\d+):)?(\\d+)(?:\\.(\\d+))?$"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int64_t hours = m.captured(1).isEmpty() ? 0 : m.captured(1).toLongLong();
    const int64_t minutes = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
    const int64_t seconds = m.captured(3).toLongLong();
    if (!m.captured(2).isEmpty() && !m.captured(1).isEmpty() && minutes >= 60) return std::nullopt;
    // Any number of decimals: exact to the nanosecond, rounded beyond it
    // (a time scale must fit 32 bits).
    constexpr int kMaxDigits = 9;
    QString fraction = m.captured(4);
    bool roundUp = false;
    if (fraction.size() > kMaxDigits) {
        roundUp = fraction.at(kMaxDigits) >= QLatin1Char('5');
        fraction.truncate(kMaxDigits);
    }
    int32_t scale = 1;
    for (int i = 0; i < fraction.size(); ++i) scale *= 10;
    const int64_t whole = (hours * 3600 + minutes * 60 + seconds);
    if (whole > std::numeric_limits<int64_t>::max() / 1000000000) return std::nullopt;
    const int64_t value =
        whole * scale + (fraction.isEmpty() ? 0 : fraction.toLongLong()) + (roundUp ? 1 : 0);
    return MediaTime(value, scale);
}

// Narrows `item`'s selection to --from/--to; false (usage printed) on a bad time.
bool applySelection(const ParsedArgs& args, BLModel& item) {
    MediaTime from = MediaTime::zero();
    MediaTime to = item.cutRange.end();
    if (!args.value("--from").isEmpty()) {
        auto t = parseTime(args.value("--from"));
        if (!t)
            return usageError(QStringLiteral("bad time for --from: %1").arg(args.value("--from"))),
                   false;
        from = *t;
    }
    if (!args.value("--to").isEmpty()) {
        auto t = parseTime(args.value("--to"));
        if (!t)
            return usageError(QStringLiteral("bad time for --to: %1").arg(args.value("--to"))),
                   false;
        to = min(*t, to);
    }
    item.cutRange = TimeRange::fromStartEnd(from, max(from, to));
    return true;
}

QString knownExtensions() {
    return QStringLiteral("mov, mp4, m4v, mkv, m4a, mp3, 3gp, wav, aifc, aif, 3g2");
}

std::optional<std::string> outputExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (knownExtensions().split(QStringLiteral(", ")).contains(ext)) return ext.toStdString();
    return std::nullopt;
}

}  // namespace brindle::cli
