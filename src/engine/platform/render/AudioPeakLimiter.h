#pragma once

// Internal to the audio renderer: keeps a mix inside full scale.

#include <vector>

namespace brindle {

// A peak limiter that looks one block ahead. Gain within a block ramps from
// the gain at its start to one that also suits the next block, so a peak is
// met at full reduction without a step in gain; when nothing is near full
// scale the block is left as it is, bit for bit. Used by one thread at a time
// (the renderer's reader).
class AudioPeakLimiter {
  public:
    AudioPeakLimiter(int sampleRate, int channels);

    // Frames per block: the mix is handed over in blocks of this length (the
    // last may be shorter).
    int blockFrames() const { return blockFrames_; }

    // Limits `block` (interleaved), with `next` (the block after it, maybe
    // empty) as look-ahead.
    void process(std::vector<float>& block, const std::vector<float>& next);

  private:
    void limit(std::vector<float>& block, float peak, float nextPeak);

    int channels_;
    int blockFrames_;
    double releasePerBlock_;
    double gain_ = 1.0;  // the gain at the end of the last block
};

}  // namespace brindle
