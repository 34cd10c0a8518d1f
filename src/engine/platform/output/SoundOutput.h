#pragma once

// The sound device behind one small interface, so the player and the audio
// engine play the same way on a machine with speakers, on one without, and in
// tests. Samples are interleaved 32-bit float.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace brindle {

struct SoundFormat {
    int sampleRate = 44100;
    int channels = 2;
};

// Where an output pulls its samples from. `pull` runs on the output's own
// thread (on a stepped null output, the thread that steps it), never two at
// once, and must not block for long: hand over what is ready and return.
class SoundSource {
  public:
    virtual ~SoundSource() = default;
    // Writes up to `frames` interleaved frames into `dest` and returns how
    // many it wrote. Fewer than asked (not ready yet, or the end) is padded
    // with silence by the output; padding does not count as played.
    virtual int pull(float* dest, int frames) = 0;
    // Called only by a stepped null output, before each pull, on the thread
    // that pulls: returns once whatever the source prepares in the background
    // (decoding ahead) has caught up, so stepped time plays as a machine that
    // keeps up would, whatever the load. A source with no such work keeps
    // the default.
    virtual void awaitReady() {}
};

class SoundOutput {
  public:
    // Called on the output's thread with every block the listener hears
    // (padding included), so tests can check what was played.
    using Tap = std::function<void(const float* interleaved, int frames)>;

    virtual ~SoundOutput() = default;

    // Starts pulling from `source` (which must outlive the playback) in
    // `format`. Returns false, with `errorText()` set, when the device refuses.
    // Starting again restarts the played count.
    virtual bool start(const SoundFormat& format, SoundSource* source) = 0;
    // Stops pulling; once it returns `source` is never called again.
    virtual void stop() = 0;
    // Holds the position without pulling / carries on from it.
    virtual void pause() = 0;
    virtual void resume() = 0;

    // Frames of the source the listener has heard since start: the clock a
    // player keeps time by. Safe to read from any thread.
    virtual int64_t framesPlayed() const = 0;
    // Frames between a pull and hearing them (the device buffer).
    virtual int latencyFrames() const = 0;
    virtual SoundFormat format() const = 0;
    virtual bool isNull() const = 0;
    virtual QString errorText() const = 0;

    // Set before `start`.
    virtual void setTap(Tap tap) = 0;

    // The default output device when one exists, otherwise the null output
    // (said once per process on standard error). BRINDLE_SOUND_OUTPUT=null
    // forces the null output.
    static std::unique_ptr<SoundOutput> createDefault();
    // Consumes samples in blocks on a steady clock, at the real-time pace.
    // Tests that step time make a NullSoundOutput at its stepped pace.
    static std::unique_ptr<SoundOutput> createNull();
};

}  // namespace brindle
