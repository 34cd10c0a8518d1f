/*
 * Plays a sound source through a Qt audio sink and turns the device's position into a count of
 * source frames heard. SoundFeeder is the device the sink reads from: each read pulls what the
 * source has, pads the rest with silence, and logs where the real frames landed in the device
 * stream. QtSinkWorker opens the sink over a feeder, then every 5 ms converts the sink's processed
 * time to device frames and asks the feeder how many source frames lie before that point.
 */
#include "QtSinkWorker.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>

namespace brindle {

SoundFeeder::SoundFeeder(SoundSource* source, int channels, SoundOutput::Tap tap)
    : channels_(channels), tap_(std::move(tap)), source_(source) {}

void SoundFeeder::detach() {
    std::lock_guard lock(mutex_);
    source_ = nullptr;
}

qint64 SoundFeeder::bytesAvailable() const {
    // Endless: what the source lacks is silence.
    return std::numeric_limits<int>::max();
}

qint64 SoundFeeder::readData(char* data, qint64 maxSize) {
    const qint64 frameBytes = static_cast<qint64>(sizeof(float)) * channels_;
    // Whole frames only, capped at 1<<20 per read, so any partial frame's bytes are left unread.
    const int frames = static_cast<int>(std::min<qint64>(maxSize / frameBytes, 1 << 20));
    if (frames <= 0) return 0;
    auto* samples = reinterpret_cast<float*>(data);
    std::lock_guard lock(mutex_);
    int got = 0;
    // The clamp keeps a negative or oversized answer from the source out of the memset below.
    if (source_) got = std::clamp(source_->pull(samples, frames), 0, frames);
    std::memset(samples + static_cast<size_t>(got) * channels_, 0,
                static_cast<size_t>(frames - got) * frameBytes);
    if (tap_) tap_(samples, frames);
    // Only real frames are logged; the silence still advances deviceFrames_, so the padding is
    // never counted as heard.
    if (got > 0) pulls_.push_back({deviceFrames_, got});
    deviceFrames_ += frames;
    return frames * frameBytes;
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
    // For example, a pull logged at device frame 1000 with 300 frames, asked at device frame 1100,
    // adds 100 to heardBefore_.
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
    framesPlayed = 0;
    sink_ = new QAudioSink(device, qformat, this);
    sink_->setBufferSize(qformat.bytesForDuration(qint64(bufferMs) * 1000));
    feeder_ = new SoundFeeder(source, format.channels, std::move(tap));
    feeder_->setParent(this);
    feeder_->open(QIODevice::ReadOnly);
    sink_->start(feeder_);
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        const QString text = QStringLiteral("the sound device %1 did not start (error %2)")
                                 .arg(device.description())
                                 .arg(int(sink_->error()));
        close();
        return text;
    }
    // The buffer's length in frames, kept in latencyFrames.
    latencyFrames = static_cast<int>(qformat.framesForBytes(sink_->bufferSize()));
    // The device reports its position only when asked: ask often, so the
    // played count moves smoothly for the clocks that read it.
    clock_ = new QTimer(this);
    clock_->setTimerType(Qt::PreciseTimer);
    clock_->setInterval(5);
    connect(clock_, &QTimer::timeout, this, [this] { updatePlayed(); });
    clock_->start();
    return {};
}

void QtSinkWorker::updatePlayed() {
    if (!sink_ || !feeder_) return;
    // At 48000 Hz, 20000 µs processed gives 960 device frames.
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
        // The last count is taken before detaching, so framesPlayed keeps where playback stood.
        updatePlayed();
        feeder_->detach();
    }
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    delete feeder_;
    feeder_ = nullptr;
}

void QtSinkWorker::suspend() {
    if (sink_) sink_->suspend();
    // Read after suspending, so the count stands where the sound stopped.
    updatePlayed();
}

void QtSinkWorker::resume() {
    if (sink_) sink_->resume();
}

}  // namespace brindle
