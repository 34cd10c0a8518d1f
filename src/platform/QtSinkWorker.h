#pragma once

// Internal to QtSoundOutput: the objects that live on the sink's thread. The
// feeder is the QIODevice the sink pulls from; it hands the source's samples
// over, pads what the source lacks with silence and remembers where in the
// device stream the source's frames went, so the frames heard can be told
// from the device's played position.

#include <QAudioDevice>
#include <QIODevice>
#include <QObject>

#include <atomic>
#include <deque>
#include <mutex>

#include "SoundOutput.h"

class QAudioSink;
class QTimer;

namespace brindle {

class SoundFeeder final : public QIODevice {
  public:
    SoundFeeder(SoundSource* source, int channels, SoundOutput::Tap tap);

    // After it returns the source is never called again.
    void detach();
    // Source frames among the first `deviceFrames` frames the device was given.
    int64_t sourceFramesWithin(int64_t deviceFrames);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    struct Pull {
        int64_t deviceStart;  // first device frame of this pull
        int sourceFrames;     // the source's frames at its head; padding after them
    };
    const int channels_;
    const SoundOutput::Tap tap_;

    std::mutex mutex_;  // guards everything below; readData and detach take it
    SoundSource* source_;
    int64_t deviceFrames_ = 0;  // frames handed to the device
    std::deque<Pull> pulls_;    // pulls not yet wholly heard
    int64_t heardBefore_ = 0;   // source frames of the pulls dropped from pulls_
};

// Owns the sink; every method but the two counters' reads runs on its thread.
class QtSinkWorker final : public QObject {
  public:
    using QObject::QObject;
    ~QtSinkWorker() override;

    // Empty text on success, else what the device said.
    QString open(const QAudioDevice& device, const SoundFormat& format, SoundSource* source,
                 SoundOutput::Tap tap, int bufferMs);
    void close();
    void suspend();
    void resume();

    std::atomic<int64_t> framesPlayed{0};
    std::atomic<int> latencyFrames{0};

  private:
    void updatePlayed();

    QAudioSink* sink_ = nullptr;
    SoundFeeder* feeder_ = nullptr;
    QTimer* clock_ = nullptr;
    int sampleRate_ = 0;
};

}  // namespace brindle
