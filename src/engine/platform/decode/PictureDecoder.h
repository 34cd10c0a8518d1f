#pragma once

// Internal to the platform layer (renderer, image generator): one picture
// stream of one file, opened for decoding.

#include <memory>
#include <optional>
#include <string>

#include "BLError.h"
#include "FfmpegHandles.h"
#include "MediaTime.h"
#include "TrackTimeline.h"

namespace brindle {

class PictureDecoder {
  public:
    enum class Status { Frame, End, Cancelled, Failed };

    // Opens the piece's stream; blocking reads give up once `stop` is requested.
    std::optional<BLError> open(const TimelinePiece& piece, const StopToken& stop);

    bool isOpen() const { return decoder_ != nullptr; }
    bool isFor(const TimelinePiece& piece) const {
        return isOpen() && file_ == piece.file.get() && streamIndex_ == piece.streamIndex;
    }
    // The decoder has given out its last frame.
    bool ended() const { return ended_; }
    // Where decoding started: frames from here on come out in order.
    const MediaTime& startedAt() const { return startedAt_; }

    AVRational frameRate() const;

    // Positions the decoder at the keyframe at or before `assetTime`.
    std::optional<BLError> seek(const MediaTime& assetTime);
    // The keyframe at or before `assetTime` by the file's index; none when
    // the file has no index there.
    std::optional<MediaTime> keyFrameAtOrBefore(const MediaTime& assetTime) const;
    // The keyframe nearest `t` within [lo, hi], read from the packets around
    // `t` (no decoding); none when there is no keyframe there. It reads the
    // file, so the decoder must be sought again before its next frame.
    std::optional<MediaTime> nearestKeyFrame(const MediaTime& t, const MediaTime& lo,
                                             const MediaTime& hi);

    // Hands an open decoder to another job: reads give up once `stop` is
    // requested from now on.
    void setStop(const StopToken& stop);

    // The next decoded frame, in presentation order. With `skipBefore` set,
    // pictures that end well before it and are not referred to are skipped.
    Status receive(AVFrame* frame, std::optional<BLError>& error,
                   const MediaTime& skipBefore = MediaTime::invalid());

    // A decoded frame's presentation time on the file's asset timeline.
    MediaTime frameTime(const AVFrame* frame);

    AVRational timeBase() const { return stream_->time_base; }
    const std::string& path() const { return path_; }

  private:
    bool cancelled() const { return relay_ && relay_->token().stopRequested(); }

    // First, so it outlives the reader whose interrupt callback points at it.
    std::unique_ptr<ff::StopRelay> relay_ = std::make_unique<ff::StopRelay>();
    std::string path_;
    const FileAsset* file_ = nullptr;
    int streamIndex_ = -1;
    MediaTime origin_ = MediaTime::zero();
    ff::FormatInput format_;
    ff::CodecContext decoder_;
    ff::Packet packet_;
    AVStream* stream_ = nullptr;  // owned by format_
    bool inputEnded_ = false;     // the flush packet has been sent
    bool ended_ = false;          // the decoder returned end of stream
    MediaTime startedAt_ = MediaTime::zero();
    MediaTime lastTime_ = MediaTime::invalid();
};

}  // namespace brindle
