#pragma once

// A small real-time sound graph: a player node, a varispeed unit (rate:
// faster and higher together), a time-pitch unit (pitch in cents at the same
// speed) and the main mixer, in that order, into a sound output. The units
// run on SoundTouch; a change to them is heard within 100 ms.

#include <algorithm>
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
    float pitch() const { return cents_.load(std::memory_order_relaxed); }

  private:
    // Any thread writes (the window's slider); the output's thread reads it
    // once per render. Relaxed is enough: a lone value that publishes nothing
    // else, and a render that sees it one block late is still within the
    // promised delay.
    std::atomic<float> cents_{0};
};

class AudioUnitVarispeed {
  public:
    static constexpr float kMinRate = 0.25f, kMaxRate = 4.0f;
    // Clamped to the range above.
    void setRate(float rate);
    float rate() const { return rate_.load(std::memory_order_relaxed); }

  private:
    // Any thread writes; the output's thread reads it once per render.
    // Relaxed, as cents_ above: a lone value.
    std::atomic<float> rate_{1};
};

class AudioMixerNode {
  public:
    void setOutputVolume(float volume) {
        volume_.store(std::max(0.0f, volume), std::memory_order_relaxed);
    }
    float outputVolume() const { return volume_.load(std::memory_order_relaxed); }

  private:
    // Any thread writes; the output's thread reads it once per render.
    // Relaxed, as the units' values: a lone value.
    std::atomic<float> volume_{1};
};

class AudioEngine {
  public:
    // The engine plays into `output`; without one, into the default device
    // (or the null output when there is none). Tests hand in a stepped
    // NullSoundOutput and keep a pointer to it to step the engine's time.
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

    // Threads: the caller's (start, stop, the units' setters, the node's
    // schedule and transport), the output's (Renderer::pull: on a stepped
    // null output, the thread that steps it) and the node's own (decoding,
    // completions, which ask the renderer what was heard).

    // Set once by the constructor and never reseated; the pointer is read
    // from any thread, the output guards its own state (framesPlayed and
    // format from any thread, start and stop from the caller's).
    std::unique_ptr<SoundOutput> output_;
    // Each guards its own state (see their headers): the node under its
    // mutex, the units and the mixer as lone relaxed atomics.
    AudioPlayerNode player_;
    AudioUnitVarispeed varispeed_;
    AudioUnitTimePitch timePitch_;
    AudioMixerNode mixer_;
    // Between a start and a stop. Made and destroyed by start and stop under
    // mutex_, on the caller's thread. The output's thread reaches it only as
    // its source: the output's start hands it over (a thread started, or its
    // lock) and its stop returns only once no pull runs, so stop destroys it
    // after the last use. The node's thread reaches it only as its Clock,
    // under the node's lock, between attach and detach; stop detaches before
    // destroying it.
    std::unique_ptr<Renderer> renderer_;
    mutable std::mutex mutex_;  // guards renderer_, so start and stop do not cross
};

}  // namespace brindle
