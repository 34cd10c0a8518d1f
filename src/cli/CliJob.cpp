#include "CliJob.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "BLModel.h"
#include "CliCommon.h"
#include "ExportSession.h"

namespace brindle::cli {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<std::atomic<bool>*> g_stop{nullptr};

extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
    if (std::atomic<bool>* stop = g_stop.load()) stop->store(true);
}

}  // namespace

struct JobScope::Bar {
    std::mutex mutex;
    bool enabled = false;
    int last = -1;
};

void installInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

JobScope::JobScope(bool quiet) : stop_(std::make_shared<BLBool>()), bar_(std::make_shared<Bar>()) {
    bar_->enabled = !quiet && isatty(STDERR_FILENO);
    g_stop.store(stop_->token().flag());
    if (g_interrupted.load()) stop_->setBoolValue(true);
}

JobScope::~JobScope() {
    {
        std::lock_guard lock(bar_->mutex);
        if (bar_->enabled && bar_->last >= 0) std::fputc('\n', stderr);
        bar_->enabled = false;
    }
    g_stop.store(nullptr);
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

int runSaveJob(const BLSaveRequest& request, const QString& inputForErrors, bool quiet) {
    std::optional<BLError> result;
    bool stopped = false;
    {
        JobScope job(quiet);
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        BLSaveJob::start(request, job.stop(), job.progressHandler(),
                         [&](std::optional<BLError> error) {
                             std::lock_guard lock(mutex);
                             result = std::move(error);
                             finished = true;
                             done.notify_all();
                         });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        stopped = job.stopped();
    }
    if (!result) return kExitOk;
    if (result->code == ExportSession::kCancelledCode && stopped) {
        std::fprintf(stderr, "brindle-cli: stopped; nothing was written\n");
        return kExitStopped;
    }
    const QString file = result->code == BLSaveJob::kDestinationIsSourceCode
                             ? request.destination.toLocalFile()
                             : inputForErrors;
    return reportError(file, *result);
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
