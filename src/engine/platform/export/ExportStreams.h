#pragma once

// Internal to the export session: the streams of a file being written. Each
// hands the muxer its packets in order, with timestamps in its own stream's
// time base.

#include <memory>
#include <optional>
#include <string>

#include "BLError.h"
#include "ExportWriter.h"
#include "FfmpegHandles.h"
#include "PcmChoice.h"

namespace brindle {

class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // The next packet; false at the end (with `error` set on a failure).
    virtual bool nextPacket(AVPacket* packet, std::optional<BLError>& error) = 0;
    // How far this stream has got, in seconds from the start of the range.
    virtual double positionSeconds() const = 0;
};

// An FFmpeg failure as the export reports it: what failed, then FFmpeg's words.
BLError codecError(const std::string& what, int rc);

struct StreamSetup {
    const ExportJob& job;
    AVFormatContext* output;
    StopToken stop;
    // Set for WAV, AIFF and AIFC: what their sound is written with, and what
    // a PCM stream must be to be copied into them.
    std::optional<PcmCodec> pcm;
    // The pictures are mostly copied, so the sound's encoding is most of the
    // work: AAC takes its quicker coder (at the same bit rate).
    bool quickSound = false;
};

// Null without an error when the asset has nothing of that kind.
std::unique_ptr<OutputStream> makeVideoStream(const StreamSetup& setup, AVCodecID codec,
                                              std::optional<BLError>& error);
// Copies the one stream of a file as it is, when the job writes the whole
// file with no processing and the container can hold the stream; null
// without an error when copying cannot work.
std::unique_ptr<OutputStream> makeCopyStream(const StreamSetup& setup, MediaType type,
                                             std::optional<BLError>& error);
std::unique_ptr<OutputStream> makeAudioStream(const StreamSetup& setup, AVCodecID codec,
                                              std::optional<BLError>& error);

}  // namespace brindle
