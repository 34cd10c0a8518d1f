#pragma once

// The audio engine's player: plays scheduled sound files, or stretches of
// them, one after another into the engine. Decoding runs ahead on the node's
// own thread into a short queue; the engine's render thread only takes from it.
//
// Threads: the caller's (schedule, play, pause, stop, the times), the node's
// own (decoding, completions) and the engine's render thread (read, drained,
// generation, awaitDecodedAhead). Everything they share is under mutex_.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoundedQueue.h"

namespace brindle {

class SoundFileDecoder;

// A sound file the caller has opened already (its asset knows the file's own
// rate): scheduled without being probed again on the caller's thread.
struct OpenedSoundFile {
    std::string path;
    int sampleRate = 0;
};

// A moment on a node's time line: frames at a sample rate.
struct AudioNodeTime {
    int64_t sampleTime = 0;
    int sampleRate = 0;
    double seconds() const { return sampleRate > 0 ? double(sampleTime) / sampleRate : 0; }
};

class AudioPlayerNode {
  public:
    // Called on the node's thread once the scheduled sound has been heard to
    // its end; callers move to their own thread from there. A stop drops the
    // pending handlers without calling them.
    using Completion = std::function<void()>;

    AudioPlayerNode();
    ~AudioPlayerNode();
    AudioPlayerNode(const AudioPlayerNode&) = delete;
    AudioPlayerNode& operator=(const AudioPlayerNode&) = delete;

    // Queues a whole file / `frameCount` frames of it from `startFrame` (in
    // the file's own frames). False, with `error` set, when it has no sound.
    bool scheduleFile(const std::string& path, Completion done = {}, std::string* error = nullptr);
    bool scheduleSegment(const std::string& path, int64_t startFrame, int64_t frameCount,
                         Completion done = {}, std::string* error = nullptr);
    // The same for a file already opened: nothing is read here, so a window
    // may call these on its own thread. A file gone since it was opened ends
    // at once when its turn comes. False for a rate or a segment that make no
    // sense.
    bool scheduleFile(const OpenedSoundFile& file, Completion done = {});
    bool scheduleSegment(const OpenedSoundFile& file, int64_t startFrame, int64_t frameCount,
                         Completion done = {});

    void play();
    void pause();
    // Stops, forgets everything scheduled and sets the node's time back to 0.
    void stop();
    bool isPlaying() const;

    // The engine's time when it last rendered for this node; none before the
    // engine has run.
    std::optional<AudioNodeTime> lastRenderTime() const;
    // Frames of the node heard since it was last played from a stop; none
    // while the node has no render time.
    std::optional<AudioNodeTime> playerTime() const;
    // The sample rate of what the node hands on (the engine's).
    int outputSampleRate() const;
    // The sample rate of the first file scheduled since the last stop (0: none).
    int scheduledSampleRate() const;

    // For the engine.
    struct Clock;
    void attach(Clock* clock, int sampleRate, int channels);
    void detach();
    // Render thread: up to `frames` interleaved frames, 0 when paused or nothing is ready.
    int read(float* dest, int frames);
    // Render thread of a stepped output: returns once the node's thread has
    // decoded as far ahead as it goes (a quarter of a second, or all that is
    // scheduled), so the next read does not depend on how busy the
    // machine is. Gives up after a few seconds, should decoding hang.
    void awaitDecodedAhead();
    // Render thread: true when everything scheduled has been handed on.
    bool drained() const;
    // Changes with every stop (and change of format): sound held for the node
    // from before it belongs to nothing now.
    uint64_t generation() const;

  private:
    enum class State { Stopped, Playing, Paused };
    struct Segment {
        std::string path;
        int64_t start = 0;
        int64_t count = -1;  // file frames; -1: to the end
        Completion done;
        int64_t endsAt = -1;  // node frames where it ends once wholly decoded
    };

    // Probes the file for its rate when `knownRate` is 0.
    bool schedule(Segment segment, int knownRate, std::string* error);
    static bool validSegment(const std::string& path, int64_t startFrame, int64_t frameCount,
                             std::string* error);
    void run();
    bool decodeSome(std::unique_lock<std::mutex>& lock);
    int64_t heardFrames() const;
    // With the lock held: something is left to decode and there is room for it.
    bool wantsDecoding() const;

    void dropDecoded();

    // Guarded by mutex_ (the render thread takes it only briefly; nobody
    // holds it while decoding or calling a completion). Who writes what:
    mutable std::mutex mutex_;
    // Wakes the node's thread (a read made room, something was scheduled,
    // a stop) and a render thread waiting for decoding to catch up.
    std::condition_variable wake_;
    State state_ = State::Stopped;  // caller's thread
    // Not yet heard to their end: the caller's thread appends and clears; the
    // node's thread sets endsAt and pops the ones heard.
    std::deque<Segment> segments_;
    size_t decoding_ = 0;  // node's thread (cleared by stop, attach): index of the one decoding
    // Decoded blocks, interleaved, on their way to the engine: the node's
    // thread pushes (under mutex_, and only when there is room, so a push
    // never waits), the render thread pops into current_; stop and a change
    // of format empty both. The queue bounds the blocks, aheadFrames_ the
    // frames decoded ahead.
    BoundedQueue<std::vector<float>> decoded_;
    std::vector<float> current_;  // render thread: the block being handed on
    size_t currentUsed_ = 0;      // render thread: its frames already handed on
    int64_t aheadFrames_ = 0;     // frames in decoded_ and current_ not yet handed on
    // Node frames decoded / handed to the engine since the stop: the node's
    // thread counts the first, the render thread the second; stop resets both.
    int64_t pushed_ = 0;
    int64_t consumed_ = 0;
    // Node frames handed to the engine before its current run (attach sets
    // it, stop clears it): the engine counts what it heard from there on.
    int64_t heardBefore_ = 0;
    int firstFileRate_ = 0;        // caller's thread (schedule, stop)
    Clock* clock_ = nullptr;       // the engine's start and stop, on the caller's thread
    int rate_ = 0, channels_ = 0;  // attach
    uint64_t generation_ = 0;      // bumped by stop and attach, so a decode in flight is dropped
    bool quit_ = false;            // the destructor

    // The node's thread alone.
    std::unique_ptr<SoundFileDecoder> decoder_;
    int64_t decoderLeft_ = 0;  // node frames still to take from decoder_ (-1: all)

    std::thread thread_;  // started by the constructor, joined by the destructor
};

// What the engine tells the node about the frames between it and the ear.
// Called from any thread with the node's lock held; must not call the node.
struct AudioPlayerNode::Clock {
    virtual ~Clock() = default;
    // Node frames of `generation` the listener has heard in this run of the
    // engine: those it took from the node, less those still inside it or in
    // the device. Taken
    // and published together after each render, so it is never ahead of
    // the ear; 0 while the engine has not rendered for that generation.
    virtual int64_t nodeFramesHeard(uint64_t generation) const = 0;
    // The engine's output frames heard since it started; none before it ran.
    virtual std::optional<int64_t> renderTime() const = 0;
};

}  // namespace brindle
