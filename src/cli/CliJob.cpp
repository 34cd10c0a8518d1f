#include "CliJob.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "BLModel.h"
#include "CliCommon.h"

namespace brindle::cli {

namespace {

// The first signal that came, 0 for none.
std::atomic<int> g_signal{0};
// The running job's stop flag, null between jobs.
std::atomic<std::atomic<bool>*> g_stop{nullptr};
// Set once a job has begun: from then on the command ends by itself.
std::atomic<bool> g_jobBegun{false};

extern "C" void onSignal(int number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    if (std::atomic<bool>* stop = g_stop.load()) {
        stop->store(true);
        return;
    }
    // Before any job: no file of ours exists, nothing to clean up. After
    // one, its outcome (perhaps a finished file) decides the exit status, so
    // a late signal must not turn it into "stopped".
    if (!g_jobBegun.load()) _exit(128 + g_signal.load());
}

}  // namespace

struct JobScope::Bar {
    std::mutex mutex;
    bool enabled = false;
    int last = -1;
};

void installInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

JobScope::JobScope(const JobOptions& options)
    : stop_(std::make_shared<BLBool>()),
      bar_(std::make_shared<Bar>()),
      verbose_(options.verbose),
      started_(std::chrono::steady_clock::now()) {
    bar_->enabled = !options.quiet && isatty(STDERR_FILENO);
    g_jobBegun.store(true);
    g_stop.store(stop_->token().flag());
    // A signal that came just before the job began stops it at once.
    if (g_signal.load()) stop_->setBoolValue(true);
}

JobScope::~JobScope() {
    endBar();
    g_stop.store(nullptr);
}

void JobScope::endBar() {
    std::lock_guard lock(bar_->mutex);
    if (bar_->enabled && bar_->last >= 0) std::fputc('\n', stderr);
    bar_->enabled = false;
}

int JobScope::stoppedExitCode() {
    const int number = g_signal.load();
    return 128 + (number ? number : SIGINT);
}

int JobScope::succeeded() {
    endBar();
    if (verbose_) {
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - started_;
        std::printf("time interval: %f ms\n", took.count());
    }
    return kExitOk;
}

int JobScope::stoppedNothingWritten() {
    endBar();
    std::fprintf(stderr, "brindle-cli: stopped; nothing was written\n");
    return stoppedExitCode();
}

namespace {

void showProgress(JobScope::Bar& bar, float fraction) {
    std::lock_guard lock(bar.mutex);
    if (!bar.enabled) return;
    const int percent = static_cast<int>(fraction * 100.0f);
    if (percent == bar.last) return;
    bar.last = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 kWidth - filled, "", percent);
    std::fflush(stderr);
}

}  // namespace

void JobScope::progress(float fraction) {
    showProgress(*bar_, fraction);
}

std::function<void(float)> JobScope::progressHandler() const {
    auto bar = bar_;
    return [bar](float fraction) { showProgress(*bar, fraction); };
}

int runSaveJob(const BLSaveRequest& request, const QString& inputForErrors,
               const JobOptions& options) {
    JobScope job(options);
    const std::optional<BLError> result =
        waitForJob<std::optional<BLError>>([&](std::function<void(std::optional<BLError>)> done) {
            BLSaveJob::start(request, job.stop(), job.progressHandler(), std::move(done));
        });
    if (!result) return job.succeeded();
    if (result->isStopped() && job.stopped()) return job.stoppedNothingWritten();
    job.endBar();
    return reportJobError(inputForErrors, *result);
}

std::optional<MediaTime> parseTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:(\\d+):)?(\\d+):)?(\\d+)(?:\\.(\\d{1,6}))?$"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int64_t hours = m.captured(1).isEmpty() ? 0 : m.captured(1).toLongLong();
    const int64_t minutes = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
    const int64_t seconds = m.captured(3).toLongLong();
    if (!m.captured(2).isEmpty() && !m.captured(1).isEmpty() && minutes >= 60) return std::nullopt;
    const QString fraction = m.captured(4);
    int32_t scale = 1;
    for (int i = 0; i < fraction.size(); ++i) scale *= 10;
    const int64_t whole = (hours * 3600 + minutes * 60 + seconds);
    const int64_t value = whole * scale + (fraction.isEmpty() ? 0 : fraction.toLongLong());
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
    return QStringLiteral("mov, mp4, m4v, m4a, mp3, 3gp, wav, aifc, aif, 3g2");
}

std::optional<std::string> outputExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (knownExtensions().split(QStringLiteral(", ")).contains(ext)) return ext.toStdString();
    return std::nullopt;
}

}  // namespace brindle::cli
