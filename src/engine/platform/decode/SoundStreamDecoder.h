#pragma once

// Internal to the platform layer (renderer, sound file decoder): one sound
// stream of one file, decoded frame by frame.

#include <memory>
#include <optional>
#include <string>

#include "BLError.h"
#include "FfmpegHandles.h"

namespace brindle {

class SoundStreamDecoder {
  public:
    enum class Status { Frame, End, Failed };

    // Opens stream `streamIndex` of `path`; blocking reads give up once
    // `stop` is requested.
    std::optional<BLError> open(const std::string& path, int streamIndex, const StopToken& stop);

    bool isOpen() const { return dec_ != nullptr; }
    // Hands an open decoder to another job: reads give up once `stop` is
    // requested from now on.
    void setStop(const StopToken& stop);

    const AVStream* stream() const { return fmt_->streams[stream_]; }
    const AVFormatContext* format() const { return fmt_.get(); }
    const AVCodecContext* codec() const { return dec_.get(); }
    AVRational timeBase() const { return stream()->time_base; }

    // Moves to the last point at or before `ticks` (stream time base).
    std::optional<BLError> seek(int64_t ticks);

    // The canonical receive/send loop: a frame, the end of the stream (after
    // the decoder has been drained), or a failure in `error`.
    Status next(AVFrame* frame, std::optional<BLError>& error);

  private:
    void startDraining();
    Status fail(std::optional<BLError>& error, const char* what, int rc);

    // First, so it outlives the reader whose interrupt callback points at it.
    std::unique_ptr<ff::StopRelay> relay_ = std::make_unique<ff::StopRelay>();
    std::string path_;
    ff::FormatInput fmt_;
    ff::CodecContext dec_;
    ff::Packet pkt_;
    int stream_ = -1;
    bool draining_ = false;
    int badPackets_ = 0;
};

}  // namespace brindle
