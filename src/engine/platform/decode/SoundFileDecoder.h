#pragma once

// A sound file decoded block by block into 32-bit float samples, one plane per
// channel: for drawing waveforms and for the audio engine's player. Optionally
// converted to another sample rate or channel count on the way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StopToken.h"

namespace brindle {

struct SoundDecodeOptions {
    int sampleRate = 0;  // 0: the file's own
    int channels = 0;    // 0: the file's own
    StopToken stop;
};

class SoundFileDecoder {
  public:
    using Options = SoundDecodeOptions;

    // Null with `error` set when the file has no decodable sound.
    static std::unique_ptr<SoundFileDecoder> open(const std::string& path, std::string& error,
                                                  const Options& options = Options());
    ~SoundFileDecoder();

    int sampleRate() const;  // of the samples handed out
    int channels() const;
    int fileSampleRate() const;
    // The length of the sound's track (as `FileAsset` measures it), in frames
    // at `sampleRate()`; 0 when it has none. Decoding may give a few more or
    // fewer.
    int64_t estimatedFrames() const;

    // The next block: frames per channel (pointers in `planes`, valid until
    // the next call), 0 at the end, -1 on a failure (see `error()`).
    int next(const float* const*& planes);
    // Moves so that the next block starts at frame `fileFrame` of the file (at
    // the file's own rate), exactly. False when the file cannot move there.
    bool seekToFrame(int64_t fileFrame);
    const std::string& error() const;

    // A whole file, one vector per channel. False, with `error` set, on any
    // failure or when it would not fit in 32-bit frame counts.
    static bool decodeWhole(const std::string& path, std::vector<std::vector<float>>& channels,
                            int& sampleRate, std::string& error, const StopToken& stop = {});

    struct Impl;

  private:
    explicit SoundFileDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle
