/*
 * Drives a QAudioSink on the thread this object lives on. open checks the format, starts the sink,
 * writes to its device and starts a precise timer that calls feed and then updatePlayed every
 * kTickMs. feed asks the sink for its free room and has the SoundFeeder fill exactly that many
 * frames. The feeder logs where each pull landed in the device stream, so updatePlayed can turn
 * the sink's processed time into source frames heard. close stops the timer, publishes a last
 * count and detaches the source before deleting the sink.
 */
#include "QtSinkWorker.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QTimer>

#include <algorithm>

namespace brindle {

SoundFeeder::SoundFeeder(SoundSource* source, int channels, SoundOutput::Tap tap)
    : channels_(channels), tap_(std::move(tap)), source_(source) {}

void SoundFeeder::detach() {
    std::lock_guard lock(mutex_);
    source_ = nullptr;
}

void SoundFeeder::fill(float* dest, int frames) {
    std::lock_guard lock(mutex_);
    int got = 0;
    if (source_) got = std::clamp(source_->pull(dest, frames), 0, frames);
    std::fill(dest + static_cast<size_t>(got) * channels_,
              dest + static_cast<size_t>(frames) * channels_, 0.0f);
    if (tap_) tap_(dest, frames);
    // Only pulls that gave source frames are logged, but padding still advances deviceFrames_, so
    // later pulls keep their true device offsets. For example, a fill of 100 frames that gets 60
    // at deviceFrames_ 200 logs {200, 60} and moves deviceFrames_ to 300.
    if (got > 0) pulls_.push_back({deviceFrames_, got});
    deviceFrames_ += frames;
}

int64_t SoundFeeder::sourceFramesWithin(int64_t deviceFrames) {
    std::lock_guard lock(mutex_);
    // Pulls wholly heard leave the log; the one playing now counts in part.
    while (!pulls_.empty() &&
           pulls_.front().deviceStart + pulls_.front().sourceFrames <= deviceFrames) {
        heardBefore_ += pulls_.front().sourceFrames;
        pulls_.pop_front();
    }
    int64_t heard = heardBefore_;
    // The front pull is heard only in part here, and its source frames sit at its head, so the
    // count grows by the device frames past its start. With front {200, 60} and deviceFrames 230,
    // heard grows by 30.
    if (!pulls_.empty() && pulls_.front().deviceStart < deviceFrames)
        heard += deviceFrames - pulls_.front().deviceStart;
    return heard;
}

QtSinkWorker::~QtSinkWorker() {
    close();
}

QString QtSinkWorker::open(const QAudioDevice& device, const SoundFormat& format,
                           SoundSource* source, SoundOutput::Tap tap, int bufferMs) {
    close();
    QAudioFormat qformat;
    qformat.setSampleRate(format.sampleRate);
    qformat.setChannelCount(format.channels);
    qformat.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(qformat))
        return QStringLiteral("the sound device %1 cannot play %2 Hz %3-channel float samples")
            .arg(device.description())
            .arg(format.sampleRate)
            .arg(format.channels);

    sampleRate_ = format.sampleRate;
    channels_ = format.channels;
    framesPlayed = 0;
    sink_ = new QAudioSink(device, qformat, this);
    // bytesForDuration takes microseconds. 40 ms of 44100 Hz stereo float is 1764 frames, or 14112
    // bytes.
    sink_->setBufferSize(qformat.bytesForDuration(qint64(bufferMs) * 1000));
    device_ = sink_->start();
    if (!device_ || sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        const QString text = QStringLiteral("the sound device %1 did not start (error %2)")
                                 .arg(device.description())
                                 .arg(int(sink_->error()));
        close();
        return text;
    }
    feeder_ = std::make_unique<SoundFeeder>(source, format.channels, std::move(tap));
    // Taken from the size the sink reports, which need not be the size asked for.
    latencyFrames = static_cast<int>(qformat.framesForBytes(sink_->bufferSize()));
    // Fills the buffer once before the first tick.
    feed();
    clock_ = new QTimer(this);
    clock_->setTimerType(Qt::PreciseTimer);
    clock_->setInterval(kTickMs);
    connect(clock_, &QTimer::timeout, this, [this] {
        feed();
        updatePlayed();
    });
    clock_->start();
    return {};
}

// Tops the device buffer up with whatever room it has. Fed on our own short
// tick rather than from the sink's pull, whose fixed period can leave a small
// buffer waiting for room that never comes.
void QtSinkWorker::feed() {
    // No frames are pulled while suspended, so a pause does not drain the source.
    if (!sink_ || !device_ || !feeder_ || sink_->state() == QAudio::SuspendedState) return;
    const int frameBytes = static_cast<int>(sizeof(float)) * channels_;
    const int frames = static_cast<int>(sink_->bytesFree() / frameBytes);
    if (frames <= 0) return;
    block_.resize(static_cast<size_t>(frames) * channels_);
    feeder_->fill(block_.data(), frames);
    // The room was asked for just now, so the write takes it all.
    device_->write(reinterpret_cast<const char*>(block_.data()), qint64(frames) * frameBytes);
}

void QtSinkWorker::updatePlayed() {
    if (!sink_ || !feeder_) return;
    // Processed microseconds include padding, so they count device frames: 500000 µs at 44100 Hz
    // gives 22050.
    const int64_t deviceFrames = sink_->processedUSecs() * sampleRate_ / 1000000;
    framesPlayed = feeder_->sourceFramesWithin(deviceFrames);
}

void QtSinkWorker::close() {
    if (clock_) {
        clock_->stop();
        delete clock_;
        clock_ = nullptr;
    }
    if (feeder_) {
        // The final count is published before the source is cut off, so framesPlayed keeps the
        // last position after close.
        updatePlayed();
        feeder_->detach();
    }
    if (sink_) {
        sink_->stop();  // also ends device_
        delete sink_;
        sink_ = nullptr;
    }
    device_ = nullptr;
    feeder_.reset();
}

void QtSinkWorker::suspend() {
    if (!sink_) return;
    // The position is taken before suspending, so framesPlayed shows where the pause holds.
    updatePlayed();
    sink_->suspend();
}

void QtSinkWorker::resume() {
    if (sink_) sink_->resume();
}

}  // namespace brindle
