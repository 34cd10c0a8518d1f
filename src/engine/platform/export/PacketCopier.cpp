#include "PacketCopier.h"

#include "ExportStreams.h"

#include <algorithm>

namespace brindle {

void PacketCopier::start(AVFormatContext* in, int index, const StopToken& stop, CopyRange range) {
    in_ = in;
    index_ = index;
    stop_ = stop;
    range_ = std::move(range);
    sought_ = !range_.seekTo;
    started_ = !range_.fromPts && !range_.exactPts;
    ended_ = false;
    copied_ = 0;
}

bool PacketCopier::next(AVPacket* packet, std::optional<BLError>& error) {
    if (ended_) return false;
    if (!sought_) {
        sought_ = true;
        const int rc = seek();
        if (rc < 0) {
            if (!stop_.stopRequested()) error = codecError("cannot seek in " + range_.what, rc);
            return false;
        }
    }
    if (range_.count && copied_ >= *range_.count) return false;
    for (;;) {
        if (stop_.stopRequested()) return false;
        const int rc = av_read_frame(in_, packet);
        if (rc == AVERROR_EOF) {
            ended_ = true;
            if (range_.count) error = BLError::operationFailed(range_.endedEarly);
            return false;
        }
        if (rc < 0) {
            if (!stop_.stopRequested()) error = codecError("cannot read " + range_.what, rc);
            return false;
        }
        if (packet->stream_index != index_) {
            av_packet_unref(packet);
            continue;
        }
        if (!started_) {
            const bool first =
                range_.exactPts ? packet->pts == *range_.exactPts &&
                                      (!range_.exactDts || packet->dts == *range_.exactDts)
                                : packet->pts != AV_NOPTS_VALUE && packet->pts >= *range_.fromPts;
            if (!first) {
                av_packet_unref(packet);
                continue;
            }
            started_ = true;
        }
        if (range_.endPts && packet->pts != AV_NOPTS_VALUE && packet->pts >= *range_.endPts) {
            av_packet_unref(packet);
            ended_ = true;
            return false;
        }
        ++copied_;
        return true;
    }
}

int PacketCopier::seek() {
    const int64_t target = *range_.seekTo;
    if (!range_.reachPts) return av_seek_frame(in_, index_, target, AVSEEK_FLAG_BACKWARD);
    const AVRational tb = in_->streams[index_]->time_base;
    const int64_t second = av_rescale_q(1, AVRational{1, 1}, tb);
    int rc = AVERROR(EINVAL);
    ff::Packet peek(av_packet_alloc());
    // First at the packet's own presentation time: a container whose index
    // is kept on another clock than the packets' decode times (an MP4 with
    // an edit list before B-frames) lands a whole group early when asked for
    // the decode time, and everything in that group would be read (and, for
    // a re-encoded end, decoded) for nothing. Landing too late is caught
    // below and tried again from the decode time and further back.
    const bool fromPts = *range_.reachPts > target;
    for (const int64_t back :
         {int64_t{-1}, int64_t{0}, second, 10 * second, 100 * second, INT64_MAX}) {
        if (back < 0 && !fromPts) continue;
        int64_t ts = back < 0            ? *range_.reachPts
                     : back == INT64_MAX ? range_.earliest.value_or(target)
                                         : target - back;
        if (range_.earliest) ts = std::max(ts, *range_.earliest);
        rc = av_seek_frame(in_, index_, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) continue;
        // Where it landed: the stream's first packet with a time.
        bool early = false;
        for (;;) {
            if (stop_.stopRequested()) return AVERROR_EXIT;
            rc = av_read_frame(in_, peek.get());
            if (rc < 0) break;
            const bool ours = peek->stream_index == index_;
            const int64_t dts = peek->dts, pts = peek->pts;
            av_packet_unref(peek.get());
            if (!ours || (dts == AV_NOPTS_VALUE && pts == AV_NOPTS_VALUE)) continue;
            early = dts != AV_NOPTS_VALUE && range_.reachDts ? dts <= *range_.reachDts
                                                             : pts <= *range_.reachPts;
            break;
        }
        if (early) return av_seek_frame(in_, index_, ts, AVSEEK_FLAG_BACKWARD);
        if (range_.earliest && ts == *range_.earliest) break;
    }
    return rc < 0 ? rc : AVERROR(ERANGE);
}

void handOver(AVPacket* packet, AVRational from, const AVStream* to) {
    av_packet_rescale_ts(packet, from, to->time_base);
    packet->stream_index = to->index;
    packet->pos = -1;
}

}  // namespace brindle
