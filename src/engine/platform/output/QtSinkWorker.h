#pragma once

// Internal to QtSoundOutput: the objects that live on the sink's thread. The
// feeder hands the source's samples to the device, pads what the source lacks
// with silence and remembers where in the device stream the source's frames
// went, so the frames heard can be told from the device's played position.

#include <QAudioDevice>
#include <QObject>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "SoundOutput.h"

class QAudioSink;
class QIODevice;
class QTimer;

namespace brindle {

class SoundFeeder {
  public:
    SoundFeeder(SoundSource* source, int channels, SoundOutput::Tap tap);

    // Fills `frames` frames of `dest`: the source's, then silence.
    void fill(float* dest, int frames);
    // After it returns the source is never called again.
    void detach();
    // Source frames among the first `deviceFrames` frames the device was given.
    int64_t sourceFramesWithin(int64_t deviceFrames);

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
    // How often the device is topped up and asked for its position.
    static constexpr int kTickMs = 5;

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
    void feed();
    void updatePlayed();

    QAudioSink* sink_ = nullptr;
    QIODevice* device_ = nullptr;  // the sink's, written to
    std::unique_ptr<SoundFeeder> feeder_;
    QTimer* clock_ = nullptr;
    std::vector<float> block_;
    int sampleRate_ = 0;
    int channels_ = 0;
};

}  // namespace brindle
