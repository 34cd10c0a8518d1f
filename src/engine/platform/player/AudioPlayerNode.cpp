#include "AudioPlayerNode.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "SoundFileDecoder.h"

namespace brindle {

namespace {

// Decoded sound kept ready ahead of the engine: enough to ride out a slow
// read, short enough that a stop or a new schedule is not held up. Decoding
// goes on while less than this is ahead, a decoder's block at a time.
constexpr double kAheadSeconds = 0.25;
// A bound on the blocks ahead, whatever their size.
constexpr size_t kMaxDecodedBlocks = 64;
// How often the node's thread looks whether a scheduled piece has been heard.
constexpr auto kCompletionPoll = std::chrono::milliseconds(5);
// A stepped render waits this long at most for decoding to catch up.
constexpr auto kDecodeAheadLimit = std::chrono::seconds(10);

}  // namespace

AudioPlayerNode::AudioPlayerNode() : decoded_(kMaxDecodedBlocks), thread_([this] { run(); }) {}

AudioPlayerNode::~AudioPlayerNode() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool AudioPlayerNode::scheduleFile(const std::string& path, Completion done, std::string* error) {
    return schedule({path, 0, -1, std::move(done)}, 0, error);
}

bool AudioPlayerNode::validSegment(const std::string& path, int64_t startFrame,
                                   int64_t frameCount, std::string* error) {
    if (startFrame >= 0 && frameCount >= 0) return true;
    if (error) *error = path + ": a segment needs a start and a length of at least 0 frames";
    return false;
}

bool AudioPlayerNode::scheduleSegment(const std::string& path, int64_t startFrame,
                                      int64_t frameCount, Completion done, std::string* error) {
    if (!validSegment(path, startFrame, frameCount, error)) return false;
    return schedule({path, startFrame, frameCount, std::move(done)}, 0, error);
}

bool AudioPlayerNode::scheduleFile(const OpenedSoundFile& file, Completion done) {
    if (file.sampleRate <= 0) return false;
    return schedule({file.path, 0, -1, std::move(done)}, file.sampleRate, nullptr);
}

bool AudioPlayerNode::scheduleSegment(const OpenedSoundFile& file, int64_t startFrame,
                                      int64_t frameCount, Completion done) {
    if (file.sampleRate <= 0 || !validSegment(file.path, startFrame, frameCount, nullptr))
        return false;
    return schedule({file.path, startFrame, frameCount, std::move(done)}, file.sampleRate,
                    nullptr);
}

bool AudioPlayerNode::schedule(Segment segment, int knownRate, std::string* error) {
    int rate = knownRate;
    if (rate <= 0) {
        std::string why;
        auto probe = SoundFileDecoder::open(segment.path, why);
        if (!probe) {
            if (error) *error = why;
            return false;
        }
        rate = probe->fileSampleRate();
    }
    {
        std::lock_guard lock(mutex_);
        if (firstFileRate_ == 0) firstFileRate_ = rate;
        segments_.push_back(std::move(segment));
    }
    wake_.notify_all();
    return true;
}

void AudioPlayerNode::play() {
    std::lock_guard lock(mutex_);
    state_ = State::Playing;
}

void AudioPlayerNode::pause() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Playing) state_ = State::Paused;
}

void AudioPlayerNode::stop() {
    {
        std::lock_guard lock(mutex_);
        state_ = State::Stopped;
        segments_.clear();
        decoding_ = 0;
        dropDecoded();
        pushed_ = consumed_ = heardBefore_ = 0;
        firstFileRate_ = 0;
        ++generation_;
    }
    wake_.notify_all();
}

bool AudioPlayerNode::isPlaying() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Playing;
}

std::optional<AudioNodeTime> AudioPlayerNode::lastRenderTime() const {
    std::lock_guard lock(mutex_);
    if (!clock_) return std::nullopt;
    const auto t = clock_->renderTime();
    if (!t) return std::nullopt;
    return AudioNodeTime{*t, rate_};
}

std::optional<AudioNodeTime> AudioPlayerNode::playerTime() const {
    std::lock_guard lock(mutex_);
    if (!clock_ || !clock_->renderTime()) return std::nullopt;
    return AudioNodeTime{heardFrames(), rate_};
}

int AudioPlayerNode::outputSampleRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

int AudioPlayerNode::scheduledSampleRate() const {
    std::lock_guard lock(mutex_);
    return firstFileRate_;
}

void AudioPlayerNode::attach(Clock* clock, int sampleRate, int channels) {
    {
        std::lock_guard lock(mutex_);
        if (sampleRate != rate_ || channels != channels_) {
            // What was decoded for another format is decoded again; in the
            // same format it is still good when the engine starts again.
            dropDecoded();
            pushed_ = consumed_;
            for (auto& s : segments_) s.endsAt = -1;
            decoding_ = 0;
            ++generation_;
        }
        // What earlier runs of the engine took has been heard, or is lost
        // with their device; the new run's engine counts from here.
        heardBefore_ = consumed_;
        clock_ = clock;
        rate_ = sampleRate;
        channels_ = channels;
    }
    wake_.notify_all();
}

void AudioPlayerNode::dropDecoded() {
    decoded_.reopen();
    current_.clear();
    currentUsed_ = 0;
    aheadFrames_ = 0;
}

void AudioPlayerNode::detach() {
    std::lock_guard lock(mutex_);
    clock_ = nullptr;
}

int AudioPlayerNode::read(float* dest, int frames) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Playing || aheadFrames_ == 0) return 0;
    const size_t channels = static_cast<size_t>(channels_);
    int n = 0;
    while (n < frames) {
        if (currentUsed_ * channels == current_.size()) {
            auto next = decoded_.tryPop();
            if (!next) break;
            current_ = std::move(*next);
            currentUsed_ = 0;
        }
        const size_t take = std::min(size_t(frames - n), current_.size() / channels - currentUsed_);
        std::copy_n(current_.data() + currentUsed_ * channels, take * channels,
                    dest + size_t(n) * channels);
        currentUsed_ += take;
        n += static_cast<int>(take);
    }
    aheadFrames_ -= n;
    consumed_ += n;
    wake_.notify_all();
    return n;
}

void AudioPlayerNode::awaitDecodedAhead() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kDecodeAheadLimit,
                   [this] { return quit_ || !clock_ || !wantsDecoding(); });
}

bool AudioPlayerNode::drained() const {
    std::lock_guard lock(mutex_);
    return decoding_ >= segments_.size() && aheadFrames_ == 0;
}

uint64_t AudioPlayerNode::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool AudioPlayerNode::wantsDecoding() const {
    const double ahead = kAheadSeconds * std::max(1, rate_);
    return decoding_ < segments_.size() && double(aheadFrames_) < ahead &&
           decoded_.size() < decoded_.capacity();
}

int64_t AudioPlayerNode::heardFrames() const {
    if (!clock_) return 0;
    return std::clamp<int64_t>(heardBefore_ + clock_->nodeFramesHeard(generation_), 0, consumed_);
}

void AudioPlayerNode::run() {
    std::unique_lock lock(mutex_);
    uint64_t decoderGeneration = generation_;
    while (!quit_) {
        if (decoderGeneration != generation_) {
            decoder_.reset();
            decoderGeneration = generation_;
        }
        // Pieces heard to their end hand over their completion.
        if (clock_ && state_ == State::Playing && !segments_.empty() && decoding_ > 0 &&
            segments_.front().endsAt >= 0 && heardFrames() >= segments_.front().endsAt) {
            Completion done = std::move(segments_.front().done);
            segments_.pop_front();
            --decoding_;
            if (done) {
                lock.unlock();
                done();
                lock.lock();
            }
            continue;
        }
        if (clock_ && wantsDecoding()) {
            decodeSome(lock);
            wake_.notify_all();  // a stepped render may be waiting for this block
            continue;
        }
        wake_.wait_for(lock, kCompletionPoll);
    }
}

// Decodes one block of the piece being decoded into the queue; called and
// returns with the lock held, and lets it go while the decoder works.
bool AudioPlayerNode::decodeSome(std::unique_lock<std::mutex>& lock) {
    const uint64_t generation = generation_;
    const Segment piece = {
        segments_[decoding_].path, segments_[decoding_].start, segments_[decoding_].count, {}};
    const int rate = rate_, channels = channels_;
    lock.unlock();

    std::vector<float> block;
    bool ended = false;
    if (!decoder_) {
        std::string error;
        SoundDecodeOptions options;
        options.sampleRate = rate;
        options.channels = channels;
        decoder_ = SoundFileDecoder::open(piece.path, error, options);
        if (decoder_ && piece.start > 0 && !decoder_->seekToFrame(piece.start)) decoder_.reset();
        if (decoder_)
            decoderLeft_ =
                piece.count < 0
                    ? -1
                    : std::llround(double(piece.count) * rate / decoder_->fileSampleRate());
        else
            ended = true;  // a file gone since it was scheduled ends at once
    }
    if (decoder_) {
        const float* const* planes = nullptr;
        int n = decoderLeft_ == 0 ? 0 : decoder_->next(planes);
        if (n > 0 && decoderLeft_ >= 0) n = static_cast<int>(std::min<int64_t>(n, decoderLeft_));
        if (n > 0) {
            block.resize(static_cast<size_t>(n) * channels);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) block[size_t(i) * channels + c] = planes[c][i];
            if (decoderLeft_ > 0) decoderLeft_ -= n;
        }
        if (n <= 0 || decoderLeft_ == 0) ended = true;
    }

    lock.lock();
    if (generation != generation_ || rate != rate_ || channels != channels_) return false;
    const int64_t frames = static_cast<int64_t>(block.size()) / channels_;
    if (frames > 0) {
        // Never waits: this thread alone pushes, and only when there is room.
        decoded_.push(std::move(block));
        aheadFrames_ += frames;
        pushed_ += frames;
    }
    if (ended) {
        segments_[decoding_].endsAt = pushed_;
        ++decoding_;
        decoder_.reset();
    }
    return true;
}

}  // namespace brindle
