/*
 * Plays through a QtSinkWorker that lives on a dedicated time-critical QThread. Each control call
 * runs the matching worker method there through onSinkThread and blocks until it returns.
 * framesPlayed and latencyFrames read the worker's atomics directly. Format, tap and the last
 * error sit under mutex_ so that any thread can read them. start copies the tap under that lock
 * and hands it to open on the sink thread.
 */
#include "QtSoundOutput.h"

#include <QThread>

#include "QtSinkWorker.h"

namespace brindle {

namespace {

// Runs `fn` on the worker's thread and waits for it.
template <typename Fn>
void onSinkThread(QtSinkWorker* worker, Fn&& fn) {
    // When the caller is already on the sink thread, the call is made directly, because a blocking
    // queued call to its own thread would deadlock.
    if (QThread::currentThread() == worker->thread())
        fn();
    else
        QMetaObject::invokeMethod(worker, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

}  // namespace

QtSoundOutput::QtSoundOutput(const QAudioDevice& device)
    : device_(device), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("brindle sound output"));
    worker_ = new QtSinkWorker;
    worker_->moveToThread(thread_.get());
    // The worker is deleted on its own thread when the thread's loop ends.
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start(QThread::TimeCriticalPriority);
}

QtSoundOutput::~QtSoundOutput() {
    // The sink is closed before the loop ends and deleteLater destroys the worker.
    stop();
    thread_->quit();
    thread_->wait();
}

bool QtSoundOutput::start(const SoundFormat& format, SoundSource* source) {
    // A start that fails still leaves any earlier playback stopped.
    stop();
    if (!source || format.sampleRate <= 0 || format.channels <= 0) {
        std::lock_guard lock(mutex_);
        error_ = QStringLiteral("no sound to play");
        return false;
    }
    Tap tap;
    {
        std::lock_guard lock(mutex_);
        format_ = format;
        tap = tap_;
    }
    QString error;
    onSinkThread(worker_, [&] {
        error = worker_->open(device_, format, source, std::move(tap), kBufferMs);
    });
    std::lock_guard lock(mutex_);
    error_ = error;
    return error.isEmpty();
}

void QtSoundOutput::stop() {
    onSinkThread(worker_, [this] { worker_->close(); });
}

void QtSoundOutput::pause() {
    onSinkThread(worker_, [this] { worker_->suspend(); });
}

void QtSoundOutput::resume() {
    onSinkThread(worker_, [this] { worker_->resume(); });
}

int64_t QtSoundOutput::framesPlayed() const {
    return worker_->framesPlayed.load();
}

int QtSoundOutput::latencyFrames() const {
    return worker_->latencyFrames.load();
}

SoundFormat QtSoundOutput::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

QString QtSoundOutput::errorText() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void QtSoundOutput::setTap(Tap tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

}  // namespace brindle
