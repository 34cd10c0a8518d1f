#pragma once

// Internal to the platform layer (renderer, image generator): one picture
// stream of one file, opened for decoding.

#include <deque>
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
    // The frame rate a reader of the file guesses, as the ffmpeg tool does.
    AVRational guessedFrameRate() const;

    // Positions the decoder at the keyframe at or before `assetTime`, also in
    // files whose reader seeks to any picture (MPEG-TS, raw streams).
    std::optional<BLError> seek(const MediaTime& assetTime);
    // The keyframe at or before `assetTime` by the file's index; none when
    // the file has no index there, or one that is not made of keyframes.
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
    // The next packet of the stream: one held back by a seek, else read.
    int readPacket();
    // Reads from a point before `target` (stream time base) until the
    // keyframe at or before it is found, holding the packets from there on.
    std::optional<BLError> seekByScanning(int64_t target);
    // Moves the reader to `ts` (or the start of the file) and empties what
    // was held back.
    int seekReader(int64_t ts);

    // First, so it outlives the reader whose interrupt callback points at it.
    std::unique_ptr<ff::StopRelay> relay_ = std::make_unique<ff::StopRelay>();
    std::string path_;
    const FileAsset* file_ = nullptr;
    int streamIndex_ = -1;
    MediaTime origin_ = MediaTime::zero();
    ff::FormatInput format_;
    ff::CodecContext decoder_;
    ff::Packet packet_;
    // Packets read while looking for a keyframe, given to the decoder first.
    std::deque<ff::Packet> held_;
    // The file's index lists keyframes only (a container's own index); the
    // index a reader builds while seeking (MPEG-TS) lists any picture.
    bool indexOfKeyFrames_ = false;
    // No picture has a time (raw H.264 or HEVC): they are counted from the first.
    bool timeless_ = false;
    AVStream* stream_ = nullptr;  // owned by format_
    bool inputEnded_ = false;     // the flush packet has been sent
    bool ended_ = false;          // the decoder returned end of stream
    MediaTime startedAt_ = MediaTime::zero();
    MediaTime lastTime_ = MediaTime::invalid();
};

}  // namespace brindle
