#pragma once

// Owning handles for FFmpeg objects. Internal to the platform layer: public
// headers never include FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <memory>
#include <string>

#include "BLError.h"
#include "MediaTime.h"
#include "StopToken.h"

namespace brindle::ff {

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

struct FormatOutputDeleter {
    // Closes the file the muxer writes (if opened) and frees the context.
    void operator()(AVFormatContext* c) const {
        if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE) && c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using FormatOutput = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// The library's text for an error code.
inline std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The failure of a step on a media file, "path: what", with the library's
// reason when `code` is one of its (negative) error codes.
inline BLError mediaError(const std::string& path, const std::string& what, int code = 0) {
    std::string detail = path.empty() ? what : path + ": " + what;
    if (code < 0) detail += ": " + errorText(code);
    return BLError::operationFailed(std::move(detail));
}

// A timestamp in a stream's time base as an exact media time.
inline MediaTime streamTime(int64_t ts, AVRational tb) {
    return MediaTime(ts * tb.num, tb.den);
}

// The last timestamp of the time base at or before `t`.
inline int64_t floorToStreamTimestamp(const MediaTime& t, AVRational tb) {
    const __int128 n = static_cast<__int128>(t.value) * tb.den;
    const __int128 d = static_cast<__int128>(t.timescale) * tb.num;
    __int128 q = n / d;
    if (n % d != 0 && n < 0) --q;
    return static_cast<int64_t>(q);
}

}  // namespace brindle::ff

namespace brindle::ff {

// Sets the library up once per process. Its own log is silent unless
// BRINDLE_FFMPEG_LOG is set: every failure reaches the user as our error.
void ensureInitialised();

// Opens `path` to read stream `streamIndex` alone (the demuxer skips the
// others' data); blocking reads give up once `stop` is requested. Returns 0,
// or a negative code with `failedStep` saying what failed.
int openStreamReader(const std::string& path, int streamIndex, const StopToken& stop,
                     FormatInput& reader, std::string& failedStep);

// Makes the library's blocking opens, reads and writes of `context` give up
// once `stop` is requested. The token must outlive the context.
void interruptOnStop(AVIOInterruptCB& callback, const StopToken& stop);

// A reader that serves one job after another: the library copies the
// interrupt callback into every I/O context it opens, so the callback must
// point at one place for the reader's whole life, which then follows the
// token of the job at hand. Handed on only while no job reads through it.
class StopRelay {
  public:
    void follow(const StopToken& stop) { token_ = stop; }
    const StopToken& token() const { return token_; }

  private:
    StopToken token_;
};
// As above, through `relay` (which must outlive the context).
void interruptOnStop(AVIOInterruptCB& callback, const StopRelay* relay);
int openStreamReader(const std::string& path, int streamIndex, const StopRelay* relay,
                     FormatInput& reader, std::string& failedStep);

}  // namespace brindle::ff
