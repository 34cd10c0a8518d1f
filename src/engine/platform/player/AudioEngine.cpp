#include "AudioEngine.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brindle {

namespace {

constexpr int kDefaultSampleRate = 44100;
constexpr int kChannels = 2;
// SoundTouch is fed in pieces this small, so what it holds beyond the
// current request (and so the delay before a change is heard) stays short.
constexpr int kFeedFrames = 256;
// Shorter processing windows than SoundTouch's defaults: a change of pitch or
// rate reaches the ear within one window plus the device buffer.
constexpr int kSequenceMs = 40;
constexpr int kSeekWindowMs = 15;
constexpr int kOverlapMs = 8;

}  // namespace

void AudioUnitTimePitch::setPitch(float cents) {
    cents_.store(std::clamp(cents, kMinCents, kMaxCents), std::memory_order_relaxed);
}

void AudioUnitVarispeed::setRate(float rate) {
    rate_.store(std::clamp(rate, kMinRate, kMaxRate), std::memory_order_relaxed);
}

// Pulls the player through the units on the output's thread, and tells the
// player how much of what it handed on has reached the ear.
class AudioEngine::Renderer final : public SoundSource, public AudioPlayerNode::Clock {
  public:
    Renderer(AudioEngine& engine, int rate) : engine_(engine), rate_(rate) {
        stretch_.setSampleRate(rate);
        stretch_.setChannels(kChannels);
        stretch_.setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
        stretch_.setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
        stretch_.setSetting(SETTING_OVERLAP_MS, kOverlapMs);
        feed_.resize(static_cast<size_t>(kFeedFrames) * kChannels);
    }

    void awaitReady() override { engine_.player_.awaitDecodedAhead(); }

    int pull(float* dest, int frames) override {
        started_.store(true, std::memory_order_relaxed);
        AudioPlayerNode& player = engine_.player_;
        const uint64_t generation = player.generation();
        if (generation != generation_) {
            stretch_.clear();
            flushed_ = false;
            generation_ = generation;
            taken_ = 0;
        }
        const float rate = engine_.varispeed_.rate();
        const float cents = engine_.timePitch_.pitch();
        const bool neutral = rate == 1.0f && cents == 0.0f;
        int got = 0;
        double inputPerOutput = 1;
        if (!player.isPlaying()) {
            got = 0;
        } else if (neutral && stretch_.numSamples() == 0 && stretch_.numUnprocessedSamples() == 0) {
            // Nothing to change: the player's frames go straight through, so
            // counts stay exact to the frame.
            got = player.read(dest, frames);
            taken_ += got;
        } else {
            if (rate != rate_set_ || cents != cents_set_) {
                stretch_.setRate(rate);
                stretch_.setPitchSemiTones(cents / 100.0f);
                rate_set_ = rate;
                cents_set_ = cents;
            }
            inputPerOutput = rate;
            while (static_cast<int>(stretch_.numSamples()) < frames) {
                const int n = player.read(feed_.data(), kFeedFrames);
                if (n > 0) {
                    taken_ += n;
                    stretch_.putSamples(feed_.data(), static_cast<unsigned>(n));
                    flushed_ = false;
                    continue;
                }
                // At the end of what was scheduled, what SoundTouch still
                // holds is pushed out (with a little silence after it).
                if (player.drained() && !flushed_ && stretch_.numUnprocessedSamples() > 0) {
                    stretch_.flush();
                    flushed_ = true;
                    continue;
                }
                break;
            }
            got = static_cast<int>(stretch_.receiveSamples(dest, static_cast<unsigned>(frames)));
            if (flushed_ && stretch_.numSamples() == 0) stretch_.clear();
        }
        const float volume = engine_.mixer_.outputVolume();
        if (volume != 1.0f)
            for (int i = 0; i < got * kChannels; ++i) dest[i] *= volume;
        // What the player handed on that is still inside SoundTouch or in
        // the device, in the player's frames.
        const double inside =
            stretch_.numUnprocessedSamples() + stretch_.numSamples() * inputPerOutput;
        std::lock_guard lock(mutex_);
        // What was taken from the node and what became of it, published at
        // once: read apart, the node's count would run ahead of the ear.
        heardGeneration_ = generation;
        takenFromNode_ = taken_;
        rendered_ += got;
        heldInUnits_ = inside;
        inputPerOutput_ = inputPerOutput;
        return got;
    }

    int64_t nodeFramesHeard(uint64_t generation) const override {
        // Read first: the device only moves on, so a later render can only
        // make the answer smaller than the truth, never larger.
        const int64_t played = engine_.output_->framesPlayed();
        std::lock_guard lock(mutex_);
        if (generation != heardGeneration_) return 0;
        const int64_t inDevice = std::max<int64_t>(0, rendered_ - played);
        return takenFromNode_ - std::llround(heldInUnits_ + double(inDevice) * inputPerOutput_);
    }

    std::optional<int64_t> renderTime() const override {
        if (!started_.load(std::memory_order_relaxed)) return std::nullopt;
        return engine_.output_->framesPlayed();
    }

  private:
    // Set by the constructor (the caller's thread, before the output starts)
    // and only read after.
    AudioEngine& engine_;
    const int rate_;
    // The output's thread alone (the thread that pulls). The constructor's
    // settings reach it through the output's start.
    soundtouch::SoundTouch stretch_;
    std::vector<float> feed_;
    float rate_set_ = 1, cents_set_ = 0;
    bool flushed_ = false;
    uint64_t generation_ = 0;  // the node's generation the units hold sound of
    int64_t taken_ = 0;        // node frames of that generation read so far

    // Written by the output's thread on each pull, read by any thread (the
    // node's times). Relaxed is enough: it only says whether a render time
    // exists; the time itself comes from the output, which orders its own
    // count, and nothing else is read on the strength of this flag.
    std::atomic<bool> started_{false};
    // Written by the output's thread at the end of each pull, read by the
    // node's and the caller's threads (through the node, nodeFramesHeard)
    // under it; one lock so that the five are always seen from one render.
    mutable std::mutex mutex_;
    uint64_t heardGeneration_ = 0;  // the generation takenFromNode_ counts
    int64_t takenFromNode_ = 0;
    int64_t rendered_ = 0;  // the source's frames handed to the output since the start
    double heldInUnits_ = 0;
    double inputPerOutput_ = 1;
};

AudioEngine::AudioEngine(std::unique_ptr<SoundOutput> output)
    : output_(output ? std::move(output) : SoundOutput::createDefault()) {}

AudioEngine::~AudioEngine() {
    stop();
}

bool AudioEngine::start(std::string* error) {
    std::lock_guard lock(mutex_);
    if (renderer_) return true;
    const int scheduled = player_.scheduledSampleRate();
    const int rate = scheduled > 0 ? scheduled : kDefaultSampleRate;
    renderer_ = std::make_unique<Renderer>(*this, rate);
    player_.attach(renderer_.get(), rate, kChannels);
    if (!output_->start({rate, kChannels}, renderer_.get())) {
        if (error) *error = output_->errorText().toStdString();
        player_.detach();
        renderer_.reset();
        return false;
    }
    return true;
}

void AudioEngine::stop() {
    std::lock_guard lock(mutex_);
    if (!renderer_) return;
    output_->stop();
    player_.detach();
    renderer_.reset();
}

bool AudioEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return renderer_ != nullptr;
}

SoundFormat AudioEngine::format() const {
    return output_->format();
}

}  // namespace brindle
