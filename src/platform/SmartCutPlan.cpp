#include "SmartCutPlan.h"

#include <algorithm>
#include <limits>

namespace brindle {

// A MediaTime on the file's clock, as the nearest tick of a stream time base.
int64_t toStreamTicks(const MediaTime& t, AVRational tb) {
    const __int128 n = static_cast<__int128>(t.value) * tb.den;
    const __int128 d = static_cast<__int128>(t.timescale) * tb.num;
    __int128 q = n / d;
    __int128 r = n % d;
    if (r < 0) {
        r += d;
        --q;
    }
    if (2 * r >= d) ++q;
    return static_cast<int64_t>(q);
}

// Opens, scans and plans one file's share of the output. Returns why it
// cannot be cut fast (an empty reason when stopped), or nothing.
std::optional<std::string> planPiece(const FileAsset& file, const AssetTrack& track,
                                     AVCodecID codecId, const TimeRange& range,
                                     const StopToken& stop, PlannedPiece& piece,
                                     double& copiedSeconds) {
    auto reason = [](std::string why) { return std::optional<std::string>(std::move(why)); };
    ff::FormatInput in;
    std::string failed;
    int rc = ff::openStreamReader(file.path(), track.streamIndex, stop, in, failed);
    if (rc < 0) {
        if (stop.stopRequested()) return std::string();
        return "the source cannot be read (" + failed + ")";
    }
    const AVStream* src = in->streams[track.streamIndex];
    nal::CodecSetup codecSetup;
    if (!nal::parseCodecSetup(codecId, src->codecpar->extradata, src->codecpar->extradata_size,
                              codecSetup))
        return reason("the source keeps its codec settings in its pictures");
    const AVPixelFormat format = static_cast<AVPixelFormat>(src->codecpar->format);
    const AVCodec* encoder =
        avcodec_find_encoder_by_name(codecId == AV_CODEC_ID_H264 ? "libx264" : "libx265");
    bool formatTaken = false;
    if (encoder && encoder->pix_fmts)
        for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            formatTaken = formatTaken || *f == format;
    if (!formatTaken) return reason("the source's pictures cannot be encoded alike");

    // Scan the coded pictures: times, keyframes, and which keyframes are clean.
    Plan& plan = piece.plan;
    {
        ff::Packet pkt(av_packet_alloc());
        for (;;) {
            if (stop.stopRequested()) return std::string();
            rc = av_read_frame(in.get(), pkt.get());
            if (rc == AVERROR_EOF) break;
            if (rc < 0) return reason("the source cannot be read through");
            if (pkt->stream_index != track.streamIndex) {
                av_packet_unref(pkt.get());
                continue;
            }
            if (pkt->pts == AV_NOPTS_VALUE || pkt->dts == AV_NOPTS_VALUE) {
                return reason("the source's pictures have no times");
            }
            ScannedPacket p;
            p.pts = pkt->pts;
            p.dts = pkt->dts;
            p.duration = pkt->duration;
            p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            p.shown = (pkt->flags & AV_PKT_FLAG_DISCARD) == 0;
            if (p.key)
                p.clean = nal::isCleanPicture(codecId, pkt->data, pkt->size, codecSetup.lengthSize);
            p.wellFormed =
                nal::isWellFormed(codecId, pkt->data, pkt->size, codecSetup.lengthSize) &&
                !(pkt->flags & AV_PKT_FLAG_CORRUPT);
            plan.packets.push_back(p);
            av_packet_unref(pkt.get());
        }
    }
    auto& packets = plan.packets;
    if (packets.empty()) return reason("the source has no pictures");

    // A keyframe is usable when no picture after it shows before it.
    const size_t n = packets.size();
    std::vector<bool> usable(n, false);
    bool noReorder = true;
    {
        int64_t minAfter = std::numeric_limits<int64_t>::max();
        for (size_t i = n; i-- > 0;) {
            usable[i] = packets[i].key && packets[i].clean && minAfter >= packets[i].pts;
            minAfter = std::min(minAfter, packets[i].pts);
            if (i + 1 < n && packets[i + 1].pts <= packets[i].pts) noReorder = false;
        }
    }
    if (std::none_of(usable.begin(), usable.end(), [](bool u) { return u; }))
        return reason("the source's groups of pictures are open");

    // The pictures the range keeps, in display order.
    const AVRational tb = src->time_base;
    plan.start = toStreamTicks(range.start + file.timelineOrigin(), tb);
    plan.end = toStreamTicks(range.end() + file.timelineOrigin(), tb);
    std::vector<int64_t> shown;
    for (const auto& p : packets)
        if (p.shown) shown.push_back(p.pts);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    if (shown.empty()) return reason("the source has no pictures");
    for (size_t j = 0; j + 1 < shown.size(); ++j)
        plan.durations[shown[j]] = shown[j + 1] - shown[j];
    // The last picture lasts as long as its packet says.
    int64_t lastDuration = 1;
    for (const auto& p : packets)
        if (p.pts == shown.back()) lastDuration = std::max<int64_t>(1, p.duration);
    plan.durations[shown.back()] = lastDuration;
    // The first kept picture is the one showing at the start.
    size_t first = 0;
    for (size_t j = 0; j < shown.size(); ++j)
        if (shown[j] <= plan.start) first = j;
    std::vector<int64_t> kept;
    for (size_t j = first; j < shown.size(); ++j)
        if (j == first || shown[j] < plan.end) kept.push_back(shown[j]);
    plan.lastShownPts = kept.back();

    // The copied run: from the first usable keyframe in the range to the
    // last usable one (or to the range's end when nothing after the run
    // shows inside it out of order).
    std::optional<size_t> k1;
    for (size_t i = 0; i < n && !k1; ++i)
        if (usable[i] && packets[i].pts >= plan.start && packets[i].pts < plan.end) k1 = i;
    size_t copyEnd = k1 ? *k1 : 0;
    if (k1) {
        // Every usable keyframe after K1 at or before the end may close the run.
        for (size_t i = *k1 + 1; i < n; ++i)
            if (usable[i] && packets[i].pts <= plan.end) copyEnd = i;
        // Without reordering, the run may stop at any picture; and when every
        // picture after a point shows before the end, it may run to the end.
        size_t runEnd = *k1;
        int64_t maxPts = std::numeric_limits<int64_t>::min();
        for (size_t i = *k1; i < n; ++i) maxPts = std::max(maxPts, packets[i].pts);
        if (noReorder) {
            runEnd = *k1;
            while (runEnd < n && packets[runEnd].pts < plan.end) ++runEnd;
        } else if (maxPts < plan.end) {
            runEnd = n;
        }
        copyEnd = std::max(copyEnd, runEnd);
    }
    auto seekPointFor = [&](int64_t pts) {
        // The last keyframe showing at or before the picture, by its dts.
        int64_t dts = packets.front().dts;
        for (const auto& p : packets)
            if (p.key && p.pts <= pts) dts = p.dts;
        return dts;
    };
    auto partOf = [&](int64_t from, int64_t to) {
        ReencodedPart part;
        for (int64_t pts : kept)
            if (pts >= from && pts < to) part.framePts.push_back(pts);
        part.seekDts = part.framePts.empty() ? 0 : seekPointFor(part.framePts.front());
        return part;
    };
    const int64_t minPts = std::numeric_limits<int64_t>::min();
    const int64_t maxPts = std::numeric_limits<int64_t>::max();
    if (k1 && copyEnd > *k1) {
        plan.copyBegin = *k1;
        plan.copyEnd = copyEnd;
        plan.delay = packets[*k1].pts - packets[*k1].dts;
        ReencodedPart head = partOf(minPts, packets[*k1].pts);
        if (!head.framePts.empty()) plan.head = std::move(head);
        if (copyEnd < n) {
            ReencodedPart tail = partOf(packets[copyEnd].pts, maxPts);
            if (!tail.framePts.empty()) plan.tail = std::move(tail);
        }
        int64_t copied = 0;
        for (size_t i = *k1; i < copyEnd; ++i)
            if (packets[i].shown && packets[i].pts < plan.end)
                copied += std::min(packets[i].pts + plan.durations[packets[i].pts], plan.end) -
                          packets[i].pts;
        copiedSeconds = copied * av_q2d(tb);
    } else {
        // No clean keyframe to copy from: the whole range is encoded again.
        plan.copyBegin = plan.copyEnd = 0;
        plan.tail = partOf(minPts, maxPts);
    }
    for (size_t i = plan.copyBegin; i < plan.copyEnd; ++i)
        if (!packets[i].wellFormed)
            return reason("the source is damaged where its pictures would be copied");

    piece.in = std::move(in);
    piece.index = track.streamIndex;
    piece.src = piece.in->streams[piece.index];
    piece.setup = std::move(codecSetup);
    return std::nullopt;
}

}  // namespace brindle
