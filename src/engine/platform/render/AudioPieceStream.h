#pragma once

// Internal to the audio renderer: one piece of one file's sound, decoded and
// brought to the output format.

#include <memory>
#include <optional>
#include <vector>

#include "BLError.h"
#include "FfmpegHandles.h"
#include "MediaTime.h"
#include "StopToken.h"
#include "TimePitchAlgorithm.h"
#include "TrackTimeline.h"

namespace soundtouch {
class SoundTouch;
}

namespace brindle {

class DecoderShelf;
class SoundStreamDecoder;

// What every stage of a sound render delivers.
struct AudioRenderConfig {
    int rate = 0;
    int channels = 0;
    TimePitchAlgorithm algorithm = TimePitchAlgorithm::Spectral;
    StopToken stop;
    // Where decoders come from and go back to; null: each piece opens its own.
    std::shared_ptr<DecoderShelf> shelf;
};

// The sample at or nearest to `t` on a grid of `rate` samples per second.
inline int64_t sampleIndex(const MediaTime& t, int rate) {
    return t.convertScale(rate).value;
}

// Yields exactly the frames of one piece in the output format: decoded from
// just before its source start, placed by timestamps, resampled or stretched
// to its target length, padded with silence where the file runs out. Used by
// one thread at a time (the renderer's reader); nothing in it is shared.
class AudioPieceStream {
  public:
    // The piece covers output frames [firstFrame, firstFrame + frames).
    AudioPieceStream(const TimelinePiece& piece, int64_t firstFrame, int64_t frames,
                     const AudioRenderConfig& out);
    ~AudioPieceStream();

    // Writes exactly `frames` interleaved frames; false on failure.
    bool read(float* dst, int frames, std::optional<BLError>& error);

  private:
    size_t buffered() const { return outBuf_.size() / out_.channels - outHead_; }

    std::optional<BLError> openAt(int64_t prerollMs);
    // Gives the decoder back to the shelf (or closes it).
    void releaseDecoder();
    bool step(std::optional<BLError>& error);
    bool place(std::optional<BLError>& error);
    bool setUpConverter(const AVFrame* f, std::optional<BLError>& error);
    bool feed(const AVFrame* f, int skip, int count, std::optional<BLError>& error);
    bool convert(const uint8_t** in, int count, std::optional<BLError>& error);
    void deliver(const float* data, int n);
    void pumpStages(size_t from);
    bool finishInput(std::optional<BLError>& error);

    TimelinePiece piece_;
    AudioRenderConfig out_;
    bool retimed_ = false;
    bool stretch_ = false;
    double speed_ = 1.0;
    MediaTime srcStart_, srcEnd_;

    std::unique_ptr<SoundStreamDecoder> decoder_;
    ff::Frame frame_;
    int64_t prerollMs_;
    int retries_ = 0;
    bool seeked_ = false;
    bool sawFrame_ = false;

    // The input timeline, in decoded samples from the source start.
    int inRate_ = 0;
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    int inChannels_ = 0;
    int64_t tolerance_ = 0;
    int64_t inputPos_ = 0;
    int64_t inputLimit_ = 0;
    int64_t pendingSilence_ = 0;
    bool havePending_ = false;  // frame_ holds samples still to feed, from pendingSkip_
    int pendingSkip_ = 0;
    bool inputDone_ = false;
    bool finished_ = false;

    ff::Swr swr_;
    std::vector<std::unique_ptr<soundtouch::SoundTouch>> stages_;
    std::vector<uint8_t> silence_;  // kSilenceChunk samples in the input format
    std::vector<const uint8_t*> silencePlanes_;
    std::vector<float> convBuf_;
    std::vector<float> stageBuf_;
    std::vector<float> outBuf_;  // interleaved output frames, read from outHead_
    size_t outHead_ = 0;
};

}  // namespace brindle
