/*
 * Copies the packets of one stream out of an open input within a CopyRange. start stores the range
 * and resets the progress flags; each call to next then seeks once if the range asks for it, skips
 * packets of other streams and those before the first wanted one, and ends at the end timestamp,
 * the count, the end of the file or a stop request. handOver retimes a copied packet for its
 * output stream.
 */
#include "PacketCopier.h"

#include "ExportStreams.h"

namespace brindle {

void PacketCopier::start(AVFormatContext* in, int index, const StopToken& stop, CopyRange range) {
    in_ = in;
    index_ = index;
    stop_ = stop;
    range_ = std::move(range);
    // With no seek target, next reads from wherever the input stands.
    sought_ = !range_.seekTo;
    started_ = !range_.fromPts && !range_.exactPts;
    ended_ = false;
    copied_ = 0;
}

bool PacketCopier::next(AVPacket* packet, std::optional<BLError>& error) {
    if (ended_) return false;
    if (!sought_) {
        sought_ = true;
        const int rc = av_seek_frame(in_, index_, *range_.seekTo, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) {
            error = codecError("cannot seek in " + range_.what, rc);
            return false;
        }
    }
    // Reaching the count ends the copy without an error.
    if (range_.count && copied_ >= *range_.count) return false;
    for (;;) {
        if (stop_.stopRequested()) return false;
        const int rc = av_read_frame(in_, packet);
        if (rc == AVERROR_EOF) {
            ended_ = true;
            // With a count set, running out of file before reaching it is a failure.
            if (range_.count) error = BLError::operationFailed(range_.endedEarly);
            return false;
        }
        if (rc < 0) {
            // A read failing after a stop request is the stop, not an error.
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
        // Packets without a pts never end the range.
        if (range_.endPts && packet->pts != AV_NOPTS_VALUE && packet->pts >= *range_.endPts) {
            av_packet_unref(packet);
            ended_ = true;
            return false;
        }
        ++copied_;
        return true;
    }
}

void handOver(AVPacket* packet, AVRational from, const AVStream* to) {
    av_packet_rescale_ts(packet, from, to->time_base);
    packet->stream_index = to->index;
    packet->pos = -1;
}

}  // namespace brindle
