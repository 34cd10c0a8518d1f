#include "NullSoundOutput.h"

#include <algorithm>

namespace brindle {

NullSoundOutput::~NullSoundOutput() {
    stop();
}

int NullSoundOutput::blockFrames() const {
    return std::max(1, format_.sampleRate * kBlockMs / 1000);
}

bool NullSoundOutput::start(const SoundFormat& format, SoundSource* source) {
    stop();
    if (!source || format.sampleRate <= 0 || format.channels <= 0) return false;
    {
        std::lock_guard lock(mutex_);
        format_ = format;
        source_ = source;
        played_ = 0;
        rebaseClock_ = false;
        state_ = State::Playing;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void NullSoundOutput::stop() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Stopped && !thread_.joinable()) return;
        state_ = State::Stopped;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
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

// Block k is pulled at deadline k and counts as heard at deadline k + 1, as a
// device that holds one block would play it. Deadlines are absolute (start +
// k blocks), so time spent in the source does not add up to drift; a resume
// starts them again.
void NullSoundOutput::run() {
    std::unique_lock lock(mutex_);
    const int frames = blockFrames();
    const int channels = format_.channels;
    const auto blockTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / format_.sampleRate));
    std::vector<float> block(static_cast<size_t>(frames) * channels);
    SoundSource* const source = source_;
    const Tap tap = tap_;

    Clock::time_point origin = Clock::now();
    int64_t blocksSinceOrigin = 0;
    int pending = 0;  // source frames of the block now "in the device"
    bool pulledAny = false;
    while (true) {
        wake_.wait(lock, [this] { return state_ != State::Paused; });
        if (state_ == State::Stopped) return;
        if (rebaseClock_) {
            rebaseClock_ = false;
            // The block held by the pause plays in full after it.
            origin = Clock::now();
            blocksSinceOrigin = pulledAny ? 1 : 0;
        }
        const Clock::time_point deadline = origin + blocksSinceOrigin * blockTime;
        if (wake_.wait_until(lock, deadline, [this] { return state_ != State::Playing; }))
            continue;  // paused or stopped while waiting
        played_ += pending;
        lock.unlock();
        const int got = std::clamp(source->pull(block.data(), frames), 0, frames);
        std::fill(block.begin() + static_cast<ptrdiff_t>(got) * channels, block.end(), 0.0f);
        if (tap) tap(block.data(), frames);
        lock.lock();
        pending = got;
        pulledAny = true;
        ++blocksSinceOrigin;
    }
}

}  // namespace brindle
