#include "SmartCutPlan.h"

#include <algorithm>
#include <limits>

namespace brindle {

namespace {

// The most reordering a stream can need: a decoder holds 16 pictures at most.
constexpr int kMaxDecodeDelay = 16;

// Where the file gives no decode times (Matroska stores the pictures' times
// alone), they follow from the order: the n-th picture decoded is given the
// n-th earliest picture time, `delay` pictures late, with the smallest delay
// that decodes every picture before it is shown.
bool deriveDecodeTimes(ScannedStream& scan) {
    auto& packets = scan.packets;
    std::vector<int64_t> sorted;
    sorted.reserve(packets.size());
    for (const auto& p : packets) sorted.push_back(p.pts);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    for (size_t delay = 0; delay <= kMaxDecodeDelay; ++delay) {
        bool fits = true;
        for (size_t i = delay; i < packets.size() && fits; ++i)
            fits = sorted[i - delay] <= packets[i].pts;
        if (!fits) continue;
        for (size_t i = 0; i < packets.size(); ++i)
            packets[i].dts = i >= delay ? sorted[i - delay]
                                        : sorted.front() - static_cast<int64_t>(delay - i) *
                                                               scan.typicalDuration;
        scan.derivedDecodeTimes = true;
        return true;
    }
    return false;
}

int64_t typicalStep(const std::vector<ScannedPacket>& packets) {
    std::vector<int64_t> pts;
    for (const auto& p : packets) pts.push_back(p.pts);
    std::sort(pts.begin(), pts.end());
    std::map<int64_t, size_t> steps;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i] > pts[i - 1]) ++steps[pts[i] - pts[i - 1]];
    int64_t best = 1;
    size_t count = 0;
    for (const auto& [step, n] : steps)
        if (n > count) {
            best = step;
            count = n;
        }
    return best;
}

// The order parameter sets are put in: video, sequence, picture.
int kindOrder(nal::SetKind kind) {
    switch (kind) {
        case nal::SetKind::Video:
            return 0;
        case nal::SetKind::Sequence:
            return 1;
        default:
            return 2;
    }
}

// Adds `set` to `sets`, replacing one of the same kind and id.
void putSet(AVCodecID codec, std::vector<nal::Bytes>& sets, const nal::Bytes& set) {
    const nal::Unit unit{set.data(), set.size()};
    const auto id = nal::parameterSetId(codec, unit);
    if (!id) return;
    for (auto& s : sets)
        if (nal::parameterSetId(codec, {s.data(), s.size()}) == id) {
            s = set;
            return;
        }
    sets.push_back(set);
}

void sortSets(AVCodecID codec, std::vector<nal::Bytes>& sets) {
    std::stable_sort(sets.begin(), sets.end(), [codec](const nal::Bytes& a, const nal::Bytes& b) {
        return kindOrder(nal::setKind(codec, nal::unitType(codec, {a.data(), a.size()}))) <
               kindOrder(nal::setKind(codec, nal::unitType(codec, {b.data(), b.size()})));
    });
}

}  // namespace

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

std::optional<std::string> scanPictures(AVFormatContext* in, int index, AVCodecID codec,
                                        const StopToken& stop, ScannedStream& scan) {
    auto reason = [](std::string why) { return std::optional<std::string>(std::move(why)); };
    const AVStream* src = in->streams[index];
    scan = ScannedStream{};
    scan.codec = codec;
    if (!nal::parseCodecSetup(codec, src->codecpar->extradata, src->codecpar->extradata_size,
                              scan.setup))
        return reason("the source's codec settings cannot be read");

    bool missingDecodeTimes = false;
    ff::Packet pkt(av_packet_alloc());
    std::vector<nal::Unit> units;
    // H.264: the parameter sets in force, to read slice headers by.
    std::map<int, nal::SequenceOrder> sequences;
    std::map<int, nal::PictureSet> pictures;
    auto learn = [&](const nal::Unit& u) {
        if (codec != AV_CODEC_ID_H264) return;
        const nal::SetKind kind = nal::setKind(codec, nal::unitType(codec, u));
        if (kind == nal::SetKind::Sequence) {
            if (auto s = nal::sequenceOrder(codec, u)) sequences[s->id] = *s;
        } else if (kind == nal::SetKind::Picture) {
            if (auto s = nal::pictureSet(u)) pictures[s->id] = *s;
        }
    };
    for (const auto& s : scan.setup.parameterSets) learn({s.data(), s.size()});
    auto allowsMoreReferences = [&](const std::vector<nal::Unit>& all) {
        bool any = false;
        for (const nal::Unit& u : all) {
            learn(u);
            const int type = nal::unitType(codec, u);
            if (type != 1 && type != 5) continue;
            const auto ppsId = nal::slicePictureSetId(u);
            const auto pps = ppsId ? pictures.find(*ppsId) : pictures.end();
            if (pps == pictures.end()) return false;
            const auto sps = sequences.find(pps->second.spsId);
            if (sps == sequences.end() ||
                !nal::predictsAlikeWithMoreReferences(u, sps->second, pps->second))
                return false;
            any = true;
        }
        return any;
    };
    for (;;) {
        if (stop.stopRequested()) return std::string();
        const int rc = av_read_frame(in, pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return reason("the source cannot be read through");
        if (pkt->stream_index != index) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (pkt->pts == AV_NOPTS_VALUE) return reason("the source's pictures have no times");
        missingDecodeTimes = missingDecodeTimes || pkt->dts == AV_NOPTS_VALUE;
        ScannedPacket p;
        p.pts = pkt->pts;
        p.dts = pkt->dts;
        p.duration = pkt->duration;
        p.size = pkt->size;
        p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p.shown = (pkt->flags & AV_PKT_FLAG_DISCARD) == 0;
        const bool framed = nal::splitUnits(pkt->data, static_cast<size_t>(pkt->size),
                                            scan.setup.lengthSize, units);
        p.wellFormed =
            framed && nal::hasSoundHeaders(codec, units) && !(pkt->flags & AV_PKT_FLAG_CORRUPT);
        if (framed) {
            if (p.key) p.clean = nal::isCleanPicture(codec, units);
            p.allowsMoreReferences = codec == AV_CODEC_ID_H264 && allowsMoreReferences(units);
            for (const nal::Unit& u : units)
                if (nal::setKind(codec, nal::unitType(codec, u)) != nal::SetKind::None)
                    scan.carriedSets.push_back({scan.packets.size(), {u.data, u.data + u.size}});
        }
        scan.packets.push_back(p);
        av_packet_unref(pkt.get());
    }
    if (scan.packets.empty()) return reason("the source has no pictures");
    scan.typicalDuration = typicalStep(scan.packets);
    if (missingDecodeTimes && !deriveDecodeTimes(scan))
        return reason("the source's pictures have no decode order");
    return std::nullopt;
}

std::vector<nal::Bytes> setsInForce(const ScannedStream& scan, size_t packet) {
    std::vector<nal::Bytes> sets;
    for (const auto& s : scan.setup.parameterSets) putSet(scan.codec, sets, s);
    for (const auto& c : scan.carriedSets) {
        if (c.packet > packet) break;
        putSet(scan.codec, sets, c.unit);
    }
    sortSets(scan.codec, sets);
    return sets;
}

std::vector<nal::Bytes> setsUsed(const ScannedStream& scan, size_t from, size_t to) {
    std::vector<nal::Bytes> sets = setsInForce(scan, from);
    for (const auto& c : scan.carriedSets) {
        if (c.packet < from) continue;
        if (c.packet >= to) break;
        if (std::find(sets.begin(), sets.end(), c.unit) == sets.end()) sets.push_back(c.unit);
    }
    sortSets(scan.codec, sets);
    return sets;
}

std::optional<std::string> planRange(const ScannedStream& scan, int64_t start, int64_t end,
                                     Plan& plan) {
    auto reason = [](std::string why) { return std::optional<std::string>(std::move(why)); };
    const auto& packets = scan.packets;
    plan = Plan{};
    plan.start = start;
    plan.end = end;

    // A keyframe is usable when no picture after it shows before it.
    const size_t n = packets.size();
    std::vector<bool> usable(n, false);
    // The earliest picture time from each packet on, in decode order.
    std::vector<int64_t> minFrom(n + 1, std::numeric_limits<int64_t>::max());
    for (size_t i = n; i-- > 0;) {
        usable[i] = packets[i].key && packets[i].clean && minFrom[i + 1] > packets[i].pts;
        minFrom[i] = std::min(minFrom[i + 1], packets[i].pts);
    }
    if (std::none_of(usable.begin(), usable.end(), [](bool u) { return u; }))
        return reason("the source's groups of pictures are open");

    // The pictures the range keeps, in display order.
    std::vector<int64_t> shown;
    for (const auto& p : packets)
        if (p.shown) shown.push_back(p.pts);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    if (shown.empty()) return reason("the source has no pictures");
    for (size_t j = 0; j + 1 < shown.size(); ++j)
        plan.durations[shown[j]] = shown[j + 1] - shown[j];
    // The last picture lasts as long as its packet says, or as pictures usually do.
    int64_t lastDuration = 0;
    for (const auto& p : packets)
        if (p.pts == shown.back()) lastDuration = std::max(lastDuration, p.duration);
    plan.durations[shown.back()] = lastDuration > 0 ? lastDuration : scan.typicalDuration;
    // The first kept picture is the one showing at the start.
    size_t first = 0;
    for (size_t j = 0; j < shown.size(); ++j)
        if (shown[j] <= start) first = j;
    for (size_t j = first; j < shown.size(); ++j)
        if (j == first || shown[j] < end) plan.kept.push_back(shown[j]);

    // The copied run starts at the first usable keyframe in the range: the
    // picture showing at its start or a later one.
    std::optional<size_t> k1;
    for (size_t i = 0; i < n; ++i) {
        if (!usable[i] || packets[i].pts < plan.kept.front() || packets[i].pts >= end) continue;
        k1 = i;
        break;
    }
    // It may end before any packet j where the pictures decoded so far are
    // exactly those shown first (none after j shows before one before it),
    // as long as they all show inside the range: the rest of the range is
    // then decoded from the keyframe before it and encoded again.
    size_t copyEnd = 0;
    if (k1) {
        copyEnd = *k1 + 1;
        int64_t runMax = packets[*k1].pts;
        for (size_t j = *k1 + 1; j <= n; ++j) {
            runMax = std::max(runMax, packets[j - 1].pts);
            if (runMax >= end) break;
            if (j == n || runMax < minFrom[j]) copyEnd = j;
        }
    }
    auto seekPointFor = [&](int64_t pts) {
        // The last keyframe showing at or before the picture, by its dts.
        size_t at = 0;
        for (size_t i = 0; i < n; ++i)
            if (packets[i].key && packets[i].pts <= pts) at = i;
        return at;
    };
    auto partOf = [&](int64_t from, int64_t to) {
        ReencodedPart part;
        for (int64_t pts : plan.kept)
            if (pts >= from && pts < to) part.framePts.push_back(pts);
        if (part.framePts.empty()) return part;
        const size_t seek = seekPointFor(part.framePts.front());
        part.seekDts = packets[seek].dts;
        // Decoding runs from the keyframe until the part's last picture has come out.
        for (size_t i = seek; i < n && packets[i].dts <= part.framePts.back(); ++i) ++part.decoded;
        // The groups it lies in: from that keyframe to the next one showing
        // after its last picture, or to the end of the stream.
        const int64_t groupsFrom = packets[seek].pts;
        int64_t groupsTo = std::numeric_limits<int64_t>::min();
        for (const auto& p : packets)
            groupsTo = std::max(groupsTo, p.pts + std::max<int64_t>(p.duration, 0));
        for (const auto& p : packets)
            if (p.key && p.pts > part.framePts.back()) groupsTo = std::min(groupsTo, p.pts);
        for (const auto& p : packets)
            if (p.pts >= groupsFrom && p.pts < groupsTo) part.sourceBytes += p.size;
        part.sourceTicks = std::max<int64_t>(0, groupsTo - groupsFrom);
        return part;
    };
    const int64_t minPts = std::numeric_limits<int64_t>::min();
    const int64_t maxPts = std::numeric_limits<int64_t>::max();
    plan.fullyDecoded = partOf(minPts, maxPts).decoded;
    if (k1) {
        plan.copyBegin = *k1;
        plan.copyEnd = copyEnd;
        plan.delay = packets[*k1].pts - packets[*k1].dts;
        ReencodedPart head = partOf(minPts, packets[*k1].pts);
        if (!head.framePts.empty()) plan.head = std::move(head);
        int64_t copiedMax = minPts;
        for (size_t i = *k1; i < copyEnd; ++i) copiedMax = std::max(copiedMax, packets[i].pts);
        ReencodedPart tail = partOf(copiedMax + 1, maxPts);
        if (!tail.framePts.empty()) plan.tail = std::move(tail);
        int64_t copied = 0;
        for (size_t i = *k1; i < copyEnd; ++i)
            if (packets[i].shown && packets[i].pts < end)
                copied += std::min(packets[i].pts + plan.durations[packets[i].pts], end) -
                          std::max(packets[i].pts, start);
        plan.copiedTicks = copied;
    } else {
        // No clean keyframe to copy from: the whole range is encoded again.
        plan.tail = partOf(minPts, maxPts);
    }
    for (size_t i = plan.copyBegin; i < plan.copyEnd; ++i)
        if (!packets[i].wellFormed)
            return reason("the source is damaged where its pictures would be copied");
    return std::nullopt;
}

std::optional<std::string> planPiece(const FileAsset& file, const AssetTrack& track,
                                     AVCodecID codecId, const TimeRange& range,
                                     const StopToken& stop, PlannedPiece& piece,
                                     const ScannedStream* scanned) {
    ff::FormatInput in;
    std::string failed;
    const int rc = ff::openStreamReader(file.path(), track.streamIndex, stop, in, failed);
    if (rc < 0) {
        if (stop.stopRequested()) return std::string();
        return "the source cannot be read (" + failed + ")";
    }
    const AVStream* src = in->streams[track.streamIndex];
    const AVPixelFormat format = static_cast<AVPixelFormat>(src->codecpar->format);
    const AVCodec* encoder =
        avcodec_find_encoder_by_name(codecId == AV_CODEC_ID_H264 ? "libx264" : "libx265");
    bool formatTaken = false;
    if (encoder && encoder->pix_fmts)
        for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            formatTaken = formatTaken || *f == format;
    if (!formatTaken) return "the source's pictures cannot be encoded alike";

    if (scanned)
        piece.scan = *scanned;
    else if (auto why = scanPictures(in.get(), track.streamIndex, codecId, stop, piece.scan))
        return why;
    const AVRational tb = src->time_base;
    const int64_t start = toStreamTicks(range.start + file.timelineOrigin(), tb);
    const int64_t end = toStreamTicks(range.end() + file.timelineOrigin(), tb);
    if (auto why = planRange(piece.scan, start, end, piece.plan)) return why;
    piece.in = std::move(in);
    piece.index = track.streamIndex;
    piece.src = piece.in->streams[piece.index];
    return std::nullopt;
}

}  // namespace brindle
