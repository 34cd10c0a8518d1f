#include "NullSoundOutput.h"

#include <algorithm>

namespace brindle {

namespace {

int framesPerBlock(const SoundFormat& format) {
    return std::max(1, format.sampleRate * NullSoundOutput::kBlockMs / 1000);
}

}  // namespace

NullSoundOutput::NullSoundOutput(Pace pace) : pace_(pace) {}

NullSoundOutput::~NullSoundOutput() {
    stop();
}

int NullSoundOutput::blockFrames() const {
    std::lock_guard lock(mutex_);
    return framesPerBlock(format_);
}

bool NullSoundOutput::start(const SoundFormat& format, SoundSource* source) {
    stop();
    if (!source || format.sampleRate <= 0 || format.channels <= 0) return false;
    {
        std::lock_guard lock(mutex_);
        format_ = format;
        source_ = source;
        activeTap_ = tap_;
        block_.assign(static_cast<size_t>(framesPerBlock(format)) * format.channels, 0.0f);
        played_ = 0;
        pending_ = 0;
        pulledAny_ = false;
        rebaseClock_ = false;
        state_ = State::Playing;
    }
    if (pace_ == Pace::RealTime) thread_ = std::thread([this] { run(); });
    return true;
}

void NullSoundOutput::stop() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Stopped && !thread_.joinable() && !pulling_) return;
        state_ = State::Stopped;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::unique_lock lock(mutex_);
    // A stepped block pulled on another thread ends before the source goes.
    wake_.wait(lock, [this] { return !pulling_; });
    source_ = nullptr;
}

void NullSoundOutput::pause() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Playing) state_ = State::Paused;
    wake_.notify_all();
}

void NullSoundOutput::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Paused) return;
        state_ = State::Playing;
        rebaseClock_ = true;
    }
    wake_.notify_all();
}

int64_t NullSoundOutput::framesPlayed() const {
    std::lock_guard lock(mutex_);
    return played_;
}

int NullSoundOutput::latencyFrames() const {
    return blockFrames();
}

SoundFormat NullSoundOutput::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void NullSoundOutput::setTap(Tap tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

int NullSoundOutput::advance(int blocks) {
    if (pace_ != Pace::Stepped) return 0;
    std::unique_lock lock(mutex_);
    int done = 0;
    while (done < blocks) {
        // One puller at a time: a second stepping thread waits its turn.
        wake_.wait(lock, [this] { return !pulling_; });
        if (state_ != State::Playing) break;
        playBlock(lock);
        ++done;
    }
    return done;
}

void NullSoundOutput::playBlock(std::unique_lock<std::mutex>& lock) {
    played_ += pending_;
    pending_ = 0;
    SoundSource* const source = source_;
    const int frames = framesPerBlock(format_);
    const int channels = format_.channels;
    pulling_ = true;
    lock.unlock();
    // Stepped time stands for a machine that keeps up: the source finishes
    // what it prepares in the background before its block is taken.
    if (pace_ == Pace::Stepped) source->awaitReady();
    const int got = std::clamp(source->pull(block_.data(), frames), 0, frames);
    std::fill(block_.begin() + static_cast<ptrdiff_t>(got) * channels, block_.end(), 0.0f);
    if (activeTap_) activeTap_(block_.data(), frames);
    lock.lock();
    pulling_ = false;
    pending_ = got;
    pulledAny_ = true;
    wake_.notify_all();
}

// Block k is pulled at deadline k and counts as heard at deadline k + 1, as a
// device that holds one block would play it. Deadlines are absolute (start +
// k blocks), so time spent in the source does not add up to drift; a resume
// starts them again.
void NullSoundOutput::run() {
    std::unique_lock lock(mutex_);
    const int frames = framesPerBlock(format_);
    const auto blockTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / format_.sampleRate));

    Clock::time_point origin = Clock::now();
    int64_t blocksSinceOrigin = 0;
    while (true) {
        wake_.wait(lock, [this] { return state_ != State::Paused; });
        if (state_ == State::Stopped) return;
        if (rebaseClock_) {
            rebaseClock_ = false;
            // The block held by the pause plays in full after it.
            origin = Clock::now();
            blocksSinceOrigin = pulledAny_ ? 1 : 0;
        }
        const Clock::time_point deadline = origin + blocksSinceOrigin * blockTime;
        if (wake_.wait_until(lock, deadline, [this] { return state_ != State::Playing; }))
            continue;  // paused or stopped while waiting
        playBlock(lock);
        ++blocksSinceOrigin;
    }
}

}  // namespace brindle
