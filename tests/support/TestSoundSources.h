#pragma once

// Sources and taps shared by the sound output tests, stepped and real-time.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "SoundOutput.h"

namespace brindle::test {

// Counts up: frame n of the source carries the value n (in every channel), so
// the tap shows which frames were heard and in what order.
class RampSource final : public SoundSource {
  public:
    RampSource(int channels, int64_t limit = -1, int maxPerPull = 1 << 30)
        : channels_(channels), limit_(limit), maxPerPull_(maxPerPull) {}
    int pull(float* dest, int frames) override {
        ++pulls;
        int n = std::min(frames, maxPerPull_);
        if (limit_ >= 0) n = static_cast<int>(std::min<int64_t>(n, limit_ - next_));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) dest[i * channels_ + c] = float(next_ + i);
        next_ += n;
        given += n;
        return n;
    }
    std::atomic<int64_t> pulls{0};
    std::atomic<int64_t> given{0};

  private:
    const int channels_;
    const int64_t limit_;
    const int maxPerPull_;
    int64_t next_ = 0;
};

// Every block the listener was handed, first channel only.
struct Tapped {
    explicit Tapped(int channels = 2) : channels(channels) {}
    const int channels;
    std::mutex mutex;
    std::vector<float> firstChannel;
    int64_t frames = 0;
    SoundOutput::Tap tap() {
        return [this](const float* data, int n) {
            std::lock_guard lock(mutex);
            frames += n;
            for (int i = 0; i < n; ++i) firstChannel.push_back(data[i * channels]);
        };
    }
    std::vector<float> take() {
        std::lock_guard lock(mutex);
        return firstChannel;
    }
    void clear() {
        std::lock_guard lock(mutex);
        firstChannel.clear();
        frames = 0;
    }
};

}  // namespace brindle::test
