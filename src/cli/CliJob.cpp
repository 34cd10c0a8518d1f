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

#include "CliCommon.h"
#include "ExportSession.h"

namespace brindle::cli {

namespace {

std::atomic<bool>* g_stop = nullptr;

extern "C" void onInterrupt(int) {
    if (g_stop) g_stop->store(true);
}

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    void show(float fraction) {
        if (!enabled_) return;
        const int percent = static_cast<int>(fraction * 100.0f);
        std::lock_guard lock(mutex_);
        if (percent == last_) return;
        last_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled,
                     "########################################", kWidth - filled, "", percent);
        std::fflush(stderr);
    }
    void end() {
        std::lock_guard lock(mutex_);
        if (enabled_ && last_ >= 0) std::fputc('\n', stderr);
        enabled_ = false;
    }

  private:
    std::mutex mutex_;
    bool enabled_;
    int last_ = -1;
};

}  // namespace

int runSaveJob(const BLSaveRequest& request, const QString& inputForErrors, bool quiet) {
    auto stop = std::make_shared<BLBool>();
    g_stop = &stop->boolValue;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    sigaction(SIGINT, &action, &previous);

    auto bar = std::make_shared<ProgressBar>(!quiet && isatty(STDERR_FILENO));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<BLError> result;

    BLSaveJob::start(
        request, stop, [bar](float f) { bar->show(f); },
        [&](std::optional<BLError> error) {
            std::lock_guard lock(mutex);
            result = std::move(error);
            finished = true;
            done.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    bar->end();
    sigaction(SIGINT, &previous, nullptr);
    g_stop = nullptr;

    if (!result) return kExitOk;
    if (result->code == ExportSession::kCancelledCode && stop->boolValue.load()) {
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

QString knownExtensions() {
    return QStringLiteral("mov, mp4, m4v, m4a, mp3, 3gp, wav, aifc, aif, 3g2");
}

std::optional<std::string> outputExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (knownExtensions().split(QStringLiteral(", ")).contains(ext)) return ext.toStdString();
    return std::nullopt;
}

}  // namespace brindle::cli
