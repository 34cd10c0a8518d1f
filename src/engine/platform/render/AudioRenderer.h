#pragma once

// Internal to the platform layer (export session, player): yields the sound
// of an asset or composition over a time range as interleaved float samples.

#include <memory>
#include <optional>

#include "Asset.h"
#include "BLError.h"
#include "StopToken.h"
#include "TimePitchAlgorithm.h"

namespace brindle {

class DecoderShelf;

struct AudioRenderFormat {
    int sampleRate = 0;
    int channels = 0;
};

// Decodes every audio track of an asset over a range, converts each to one
// format, retimes pieces that play faster or slower (by resampling or by
// time-stretching, as the algorithm says), fills stretches with no media with
// silence, and sums the tracks at their own level. Where the sum would leave
// full scale, a peak limiter keeps it inside. Cuts are exact to the sample:
// the range yields exactly round(duration x sample rate) frames.
class AudioRenderer {
  public:
    struct Options {
        std::shared_ptr<const Asset> asset;
        TimeRange range;
        TimePitchAlgorithm algorithm = TimePitchAlgorithm::Spectral;
        // Zero fields: the first audio track's sample rate and the largest
        // channel count among the tracks.
        AudioRenderFormat format;
        StopToken stop;  // looked at once per block
        // Playback: decoders are taken from here and given back when the
        // renderer is done, so the next renderer of the item opens nothing.
        std::shared_ptr<DecoderShelf> shelf = nullptr;
    };

    // Null with `error` left empty when the asset has no audio track; null
    // with `error` set when rendering cannot start.
    static std::unique_ptr<AudioRenderer> create(const Options& options,
                                                 std::optional<BLError>& error);
    ~AudioRenderer();

    AudioRenderFormat format() const;
    // Frames (samples per channel) the whole range yields.
    int64_t frameCount() const;
    // Writes up to `maxFrames` interleaved frames; returns how many, 0 at the
    // end, when cancelled, or on a failure (then `error()` says what failed).
    int read(float* interleaved, int maxFrames);
    const std::optional<BLError>& error() const;

    struct Impl;

  private:
    explicit AudioRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle
