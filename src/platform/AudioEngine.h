#pragma once

// A small real-time sound graph: a player node, a varispeed unit (rate:
// faster and higher together), a time-pitch unit (pitch in cents at the same
// speed) and the main mixer, in that order, into a sound output. The units
// run on SoundTouch; a change to them is heard within 100 ms.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AudioPlayerNode.h"
#include "SoundOutput.h"

namespace brindle {

class AudioUnitTimePitch {
  public:
    static constexpr float kMinCents = -2400, kMaxCents = 2400;
    // Clamped to the range above.
    void setPitch(float cents);
    float pitch() const { return cents_.load(); }

  private:
    std::atomic<float> cents_{0};
};

class AudioUnitVarispeed {
  public:
    static constexpr float kMinRate = 0.25f, kMaxRate = 4.0f;
    // Clamped to the range above.
    void setRate(float rate);
    float rate() const { return rate_.load(); }

  private:
    std::atomic<float> rate_{1};
};

class AudioMixerNode {
  public:
    void setOutputVolume(float volume) { volume_ = std::max(0.0f, volume); }
    float outputVolume() const { return volume_.load(); }

  private:
    std::atomic<float> volume_{1};
};

class AudioEngine {
  public:
    // The engine plays into `output`; without one, into the default device
    // (or the null output when there is none).
    explicit AudioEngine(std::unique_ptr<SoundOutput> output = nullptr);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    AudioPlayerNode& playerNode() { return player_; }
    AudioUnitVarispeed& varispeed() { return varispeed_; }
    AudioUnitTimePitch& timePitch() { return timePitch_; }
    AudioMixerNode& mainMixerNode() { return mixer_; }

    // Starts the output. Its sample rate is that of the first file scheduled
    // on the player, or 44.1 kHz when none is; always two channels. Starting
    // a running engine does nothing. False, with `error` set, when the output
    // refuses.
    bool start(std::string* error = nullptr);
    void stop();
    bool isRunning() const;
    SoundFormat format() const;
    SoundOutput& output() { return *output_; }

  private:
    class Renderer;

    std::unique_ptr<SoundOutput> output_;
    AudioPlayerNode player_;
    AudioUnitVarispeed varispeed_;
    AudioUnitTimePitch timePitch_;
    AudioMixerNode mixer_;
    std::unique_ptr<Renderer> renderer_;  // between a start and a stop
    mutable std::mutex mutex_;            // guards start/stop against each other
};

}  // namespace brindle
