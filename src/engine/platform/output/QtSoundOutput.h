#pragma once

// The sound output on a real device: Qt Multimedia's QAudioSink in pull mode,
// on a thread of its own with an event loop, so it plays whichever thread
// starts it and whether or not the GUI thread is free.

#include <QAudioDevice>

#include <atomic>
#include <memory>
#include <mutex>

#include "SoundOutput.h"

class QThread;

namespace brindle {

class QtSinkWorker;

class QtSoundOutput final : public SoundOutput {
  public:
    // Device buffer asked for: small, so a change to the sound is heard soon.
    static constexpr int kBufferMs = 40;

    explicit QtSoundOutput(const QAudioDevice& device);
    ~QtSoundOutput() override;

    bool start(const SoundFormat& format, SoundSource* source) override;
    void stop() override;
    void pause() override;
    void resume() override;

    int64_t framesPlayed() const override;
    int latencyFrames() const override;
    SoundFormat format() const override;
    bool isNull() const override { return false; }
    QString errorText() const override;
    void setTap(Tap tap) override;

  private:
    QAudioDevice device_;
    std::unique_ptr<QThread> thread_;
    QtSinkWorker* worker_ = nullptr;  // lives in thread_, deleted there

    mutable std::mutex mutex_;  // guards the three below
    SoundFormat format_;
    Tap tap_;
    QString error_;
};

}  // namespace brindle
