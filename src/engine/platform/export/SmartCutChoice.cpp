#include "SmartCutStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Composition.h"
#include "SmartCutParts.h"

namespace brindle {

namespace {

// What each step costs per picture and pixel, in nanoseconds of one core's
// time as measured on a 360p test pattern (only their ratios matter). The
// full re-encode encodes H.264 with a slower preset, and converts every
// picture and encodes the sound on the way.
constexpr double kDecodeH264 = 2.7;
constexpr double kDecodeHevc = 3.9;
constexpr double kEncodeX264 = 12;
constexpr double kEncodeX265 = 51;
constexpr double kEncodeFull = 31;
constexpr double kRenderFull = 4;
// The fast cut is left for the full re-encode only when that is clearly
// quicker: it keeps the source's codec and copies the sound.
constexpr double kCostMargin = 1.15;

std::string secondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

// An encoder's parameter sets as the output carries them: its video and
// sequence sets told the output's buffering (which its own encoder keeps
// within).
std::optional<std::vector<nal::Bytes>> setsOf(AVCodecID codec, const nal::Bytes& extradata,
                                              const nal::SequenceOrder& order) {
    std::vector<nal::Unit> units;
    if (!nal::splitUnits(extradata.data(), extradata.size(), nal::kAnnexB, units))
        return std::nullopt;
    std::vector<nal::Bytes> sets;
    for (const nal::Unit& u : units) {
        const nal::SetKind kind = nal::setKind(codec, nal::unitType(codec, u));
        if (kind == nal::SetKind::None) continue;
        if (kind == nal::SetKind::Picture) {
            sets.emplace_back(u.data, u.data + u.size);
            continue;
        }
        nal::SequenceOrder target = order;
        if (kind == nal::SetKind::Sequence) {
            const auto own = nal::sequenceOrder(codec, u);
            if (!own || own->maxDecFrameBuffering > target.maxDecFrameBuffering)
                return std::nullopt;
            target.level = std::max(target.level, own->level);
        }
        auto rewritten = nal::withSequenceOrder(codec, u, target);
        if (!rewritten) return std::nullopt;
        sets.push_back(std::move(*rewritten));
    }
    return sets;
}

// What every sequence of the output keeps of its pictures: the most any of
// its sources keeps, reorders and needs (level). Decoders may drop the
// pictures still waiting to be shown where a sequence with another buffer
// starts; with one buffer all through, no seam changes it. H.264's number
// of reference frames cannot be raised without changing which pictures
// later ones predict from, and some decoders size their buffer by it: the
// copied runs must agree on it, and the pictures encoded again take it.
// Nothing, with `why`, where the sources cannot be told one order.
std::optional<nal::SequenceOrder> unifiedOrder(AVCodecID codec, const std::vector<Piece>& pieces,
                                               std::string& why) {
    std::optional<nal::SequenceOrder> order;
    bool unlimitedLatency = false;
    int refs = 0, copiedRefs = 0;
    bool anyCopied = false;
    for (const Piece& p : pieces) {
        std::vector<nal::Bytes> sets = p.scan.setup.parameterSets;
        for (const auto& c : p.scan.carriedSets) sets.push_back(c.unit);
        const std::vector<nal::Bytes> copied =
            p.plan.copies() ? setsUsed(p.scan, p.plan.copyBegin, p.plan.copyEnd)
                            : std::vector<nal::Bytes>();
        for (const auto& set : sets) {
            const nal::Unit u{set.data(), set.size()};
            if (nal::setKind(codec, nal::unitType(codec, u)) != nal::SetKind::Sequence) continue;
            const auto o = nal::sequenceOrder(codec, u);
            if (!o) {
                why = "the source's codec settings cannot be read";
                return std::nullopt;
            }
            if (!order) order = *o;
            order->level = std::max(order->level, o->level);
            order->maxDecFrameBuffering =
                std::max(order->maxDecFrameBuffering, o->maxDecFrameBuffering);
            order->maxNumReorder = std::max(order->maxNumReorder, o->maxNumReorder);
            order->maxLatencyIncrease = std::max(order->maxLatencyIncrease, o->maxLatencyIncrease);
            unlimitedLatency = unlimitedLatency || o->maxLatencyIncrease == 0;
            refs = std::max(refs, o->maxNumRefFrames);
            if (std::find(copied.begin(), copied.end(), set) == copied.end()) continue;
            copiedRefs = std::max(copiedRefs, o->maxNumRefFrames);
            anyCopied = true;
        }
    }
    if (!order) {
        why = "the source's codec settings cannot be read";
        return std::nullopt;
    }
    if (unlimitedLatency) order->maxLatencyIncrease = 0;
    order->maxNumRefFrames = anyCopied ? copiedRefs : refs;
    // Copied pictures whose sequences state fewer reference frames are told
    // the most only where they predict alike with it.
    if (codec != AV_CODEC_ID_H264) return order;
    for (const Piece& p : pieces) {
        if (!p.plan.copies()) continue;
        bool fewer = false;
        for (const auto& set : setsUsed(p.scan, p.plan.copyBegin, p.plan.copyEnd)) {
            const nal::Unit u{set.data(), set.size()};
            if (nal::setKind(codec, nal::unitType(codec, u)) != nal::SetKind::Sequence) continue;
            const auto o = nal::sequenceOrder(codec, u);
            fewer = fewer || !o || o->maxNumRefFrames < order->maxNumRefFrames;
        }
        if (!fewer) continue;
        for (size_t i = p.plan.copyBegin; i < p.plan.copyEnd; ++i)
            if (!p.scan.packets[i].allowsMoreReferences) {
                why = "the parts' pictures keep different numbers of reference pictures";
                return std::nullopt;
            }
    }
    return order;
}

// The rewrites that tell a piece's own sequence and video sets `order`,
// for those that say otherwise.
std::optional<std::vector<std::pair<nal::Bytes, nal::Bytes>>> rewritesFor(
    AVCodecID codec, const Piece& piece, const nal::SequenceOrder& order) {
    std::vector<nal::Bytes> sets = piece.scan.setup.parameterSets;
    for (const auto& c : piece.scan.carriedSets) sets.push_back(c.unit);
    std::vector<std::pair<nal::Bytes, nal::Bytes>> rewrites;
    for (const auto& set : sets) {
        const nal::Unit u{set.data(), set.size()};
        const nal::SetKind kind = nal::setKind(codec, nal::unitType(codec, u));
        if (kind == nal::SetKind::Picture || kind == nal::SetKind::None) continue;
        if (std::any_of(rewrites.begin(), rewrites.end(),
                        [&](const auto& r) { return r.first == set; }))
            continue;
        auto rewritten = nal::withSequenceOrder(codec, u, order);
        if (!rewritten) return std::nullopt;
        // Sets that already say so keep their bytes.
        const auto own = nal::sequenceOrder(codec, u);
        if (own && own->level == order.level &&
            own->maxDecFrameBuffering == order.maxDecFrameBuffering &&
            own->maxNumReorder == order.maxNumReorder &&
            own->maxNumRefFrames == order.maxNumRefFrames &&
            (codec == AV_CODEC_ID_H264 || own->maxLatencyIncrease == order.maxLatencyIncrease))
            continue;
        rewrites.emplace_back(set, std::move(*rewritten));
    }
    return rewrites;
}

// Whether every id among these sets stands for one set only.
bool idsAgree(AVCodecID codec, const std::vector<nal::Bytes>& sets) {
    for (size_t i = 0; i < sets.size(); ++i)
        for (size_t j = i + 1; j < sets.size(); ++j)
            if (sets[i] != sets[j] &&
                nal::parameterSetId(codec, {sets[i].data(), sets[i].size()}) ==
                    nal::parameterSetId(codec, {sets[j].data(), sets[j].size()}))
                return false;
    return true;
}

// A file's share of the output before it is opened.
struct PieceSource {
    const FileAsset* file = nullptr;
    AssetTrack track;
    TimeRange range;                   // on the file's timeline
    MediaTime at = MediaTime::zero();  // where it starts in the output
};

// The files and ranges a job's pictures come from, or why they cannot be cut fast.
std::optional<std::string> collectSources(const ExportJob& job, std::vector<PieceSource>& sources) {
    if (auto* file = dynamic_cast<const FileAsset*>(job.asset.get())) {
        const auto tracks = file->tracksWithMediaType(MediaType::Video);
        if (tracks.size() != 1) return "the source has more than one picture track";
        sources.push_back({file, tracks.front(), job.range, MediaTime::zero()});
        return std::nullopt;
    }
    auto* joined = dynamic_cast<const Composition*>(job.asset.get());
    if (!joined) return "the movie is not made of files";
    const CompositionTrack* video = nullptr;
    for (const auto& t : joined->compositionTracks()) {
        if (t->mediaType() != MediaType::Video) continue;
        if (video) return "the movie has more than one picture track";
        video = t.get();
    }
    if (!video) return "the movie has no pictures";
    const MediaTime rangeEnd = job.range.end();
    for (const CompositionSegment& seg : video->segments()) {
        const MediaTime from = std::max(seg.target.start, job.range.start);
        const MediaTime to = std::min(seg.target.end(), rangeEnd);
        if (to <= from) continue;
        if (seg.isEmpty()) return "the movie has stretches without pictures";
        if (seg.sourceRange.duration != seg.target.duration) return "a part plays at another speed";
        auto* file = dynamic_cast<const FileAsset*>(seg.source.get());
        if (!file) return "a part is not a movie file";
        const AssetTrack* track = nullptr;
        for (const AssetTrack& t : file->trackList())
            if (t.trackID == seg.sourceTrackID) track = &t;
        if (!track) return "a part's pictures cannot be found";
        const MediaTime sourceFrom = seg.sourceRange.start + (from - seg.target.start);
        sources.push_back({file, *track,
                           TimeRange::fromStartEnd(sourceFrom, sourceFrom + (to - from)),
                           from - job.range.start});
    }
    if (sources.empty()) return "the selection has no pictures";
    return std::nullopt;
}

// The work of each route, in nanoseconds on the machine the costs were
// measured on: what the fast cut decodes and encodes again, against what the
// full re-encode decodes, converts and encodes.
struct RouteCosts {
    double fast = 0;
    double full = 0;
};

RouteCosts routeCosts(const std::vector<Piece>& pieces, AVCodecID codec) {
    const double decode = codec == AV_CODEC_ID_H264 ? kDecodeH264 : kDecodeHevc;
    const double encode = codec == AV_CODEC_ID_H264 ? kEncodeX264 : kEncodeX265;
    RouteCosts costs;
    for (const Piece& p : pieces) {
        const double pixels = double(p.src->codecpar->width) * p.src->codecpar->height;
        for (const auto* part : {&p.plan.head, &p.plan.tail})
            if (*part)
                costs.fast += pixels * (decode * double((*part)->decoded) +
                                        encode * double((*part)->framePts.size()));
        costs.full += pixels * (decode * double(p.plan.fullyDecoded) +
                                (kEncodeFull + kRenderFull) * double(p.plan.kept.size()));
    }
    return costs;
}

// The output's frame rate as a reader guesses it from the first piece.
AVRational frameRateOf(const Piece& piece) {
    const AVRational r =
        av_guess_frame_rate(piece.in.get(), piece.in->streams[piece.index], nullptr);
    return r.num > 0 && r.den > 0 ? r : AVRational{0, 1};
}

// Readers that lay pictures on a grid of the output's frame rate (the ffmpeg
// tool does) keep one picture per frame: where a piece's first picture falls
// on the frame of the previous piece's last (a short picture on either side
// of the seam), it shows from the next frame on; where its second picture
// would then share a frame with it, the whole piece moves as little as puts
// the two on frames of their own. Never by more than a frame and a half.
void spaceSeams(std::vector<Piece>& pieces, AVRational outTb) {
    const AVRational rate = frameRateOf(pieces.front());
    if (rate.num <= 0) return;
    const double framesPerTick = av_q2d(outTb) * av_q2d(rate);
    // Times in frames of the output's rate; a picture is on the frame its time rounds to.
    auto frames = [&](int64_t t) { return double(t) * framesPerTick; };
    auto ticks = [&](double f) { return int64_t(std::ceil(f / framesPerTick)); };
    auto outputTime = [&](const Piece& p, int64_t pts) {
        return av_rescale_q(std::max(pts, p.plan.start) - p.plan.start, p.src->time_base, outTb) +
               p.offset;
    };
    constexpr double kMargin = 1e-3;  // clear of a rounding tie
    for (size_t i = 1; i < pieces.size(); ++i) {
        const Piece& prev = pieces[i - 1];
        Piece& cur = pieces[i];
        const int64_t last = outputTime(prev, prev.plan.lastShownPts()) +
                             (prev.plan.kept.size() == 1 ? prev.firstShift : 0);
        const double frame = double(std::llrint(frames(last)));
        const int64_t first = outputTime(cur, cur.plan.kept.front());
        const double f0 = frames(first);
        if (double(std::llrint(f0)) > frame) continue;
        const int64_t shift = std::max<int64_t>(1, ticks(frame + 0.5 + kMargin) - first);
        if (cur.plan.kept.size() < 2) {
            cur.firstShift = shift;
            continue;
        }
        const double f1 = frames(outputTime(cur, cur.plan.kept[1]));
        if (f1 >= frame + 1.5 + kMargin) {
            cur.firstShift = shift;
        } else {
            // The two straddle the boundary after the next frame.
            const double by = std::max(frame + 0.5 - f0, f1 - f0 < 1 ? frame + 1.5 - f1 : 0.0);
            cur.offset += std::max<int64_t>(1, ticks(by + kMargin));
        }
    }
}

}  // namespace

SmartCutChoice makeSmartCutStream(const StreamSetup& setup, std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    SmartCutChoice choice;
    auto fallBack = [&](const std::string& why) {
        choice.stream.reset();
        choice.route = "re-encoding every picture: " + why;
        return std::move(choice);
    };
    auto stopped = [&] {
        error = BLError::stopped();
        choice.stream.reset();
        return std::move(choice);
    };
    if (job.settings.videoComposition) return fallBack("the pictures are processed");
    if (job.preset != ExportPreset::HighestQuality)
        return fallBack("this preset makes its own pictures");

    std::vector<PieceSource> sources;
    if (auto why = collectSources(job, sources)) return fallBack(*why);
    const std::string codecName = sources.front().track.codec;
    for (const PieceSource& source : sources) {
        if (!source.track.preferredTransform.isIdentity())
            return fallBack("the source's pictures are turned");
        if (source.track.codec != "h264" && source.track.codec != "hevc")
            return fallBack(source.track.codec + " pictures cannot be copied in part");
        if (source.track.codec != codecName)
            return fallBack("the parts' pictures are of different codecs");
    }
    const AVCodecID codecId = codecName == "h264" ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    if (avformat_query_codec(setup.output->oformat, codecId, FF_COMPLIANCE_NORMAL) != 1)
        return fallBack("this file type cannot hold " + codecName + " pictures");

    std::vector<Piece> pieces;
    for (size_t i = 0; i < sources.size(); ++i) {
        const PieceSource& source = sources[i];
        // Ranges of one file (a trimmer's parts) share one reading of it.
        const ScannedStream* scanned = nullptr;
        for (size_t k = 0; k < pieces.size() && !scanned; ++k)
            if (sources[k].file == source.file &&
                sources[k].track.streamIndex == source.track.streamIndex)
                scanned = &pieces[k].scan;
        Piece piece;
        if (auto why = planPiece(*source.file, source.track, codecId, source.range, setup.stop,
                                 piece, scanned)) {
            if (why->empty()) return stopped();
            return fallBack(*why);
        }
        const AVCodecParameters* par = piece.src->codecpar;
        if (codecId == AV_CODEC_ID_HEVC &&
            isInterlaced(static_cast<AVFieldOrder>(par->field_order)))
            return fallBack("interlaced HEVC pictures cannot be encoded alike");
        if (!pieces.empty()) {
            const AVCodecParameters* a = pieces.front().src->codecpar;
            if (a->width != par->width || a->height != par->height || a->format != par->format)
                return fallBack("the parts' pictures differ in size or format");
        }
        pieces.push_back(std::move(piece));
    }

    // The pictures copied and those encoded again, and whether that is quicker.
    const AVRational outTb = pieces.front().src->time_base;
    double copiedSeconds = 0;
    bool anyCopied = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        piece.offset = toStreamTicks(sources[i].at, outTb);
        copiedSeconds += double(piece.plan.copiedTicks) * av_q2d(piece.src->time_base);
        if (piece.plan.copies()) {
            anyCopied = true;
            piece.delay = av_rescale_q(piece.plan.delay, piece.src->time_base, outTb);
            piece.copiedSets = setsInForce(piece.scan, piece.plan.copyBegin);
        }
    }
    const double reencodedSeconds = std::max(0.0, job.range.duration.seconds() - copiedSeconds);
    const RouteCosts costs = routeCosts(pieces, codecId);
    if (costs.fast > kCostMargin * costs.full)
        return fallBack("encoding " + secondsText(reencodedSeconds) + " s again as " + codecName +
                        " would take longer than the full re-encode");

    // Each re-encoded part's encoder: the buffering of the copied pictures
    // it follows (or of its own source's first), H.264 sets under an id no
    // source uses.
    std::vector<int> usedIds;
    for (const Piece& p : pieces)
        for (size_t k = 0; k <= p.scan.carriedSets.size(); ++k) {
            const auto sets = k == 0 ? p.scan.setup.parameterSets
                                     : std::vector<nal::Bytes>{p.scan.carriedSets[k - 1].unit};
            for (const auto& s : sets)
                if (auto id = nal::parameterSetId(codecId, {s.data(), s.size()}))
                    usedIds.push_back(id->id);
        }
    int freeId = 0;
    auto nextFreeId = [&] {
        while (std::find(usedIds.begin(), usedIds.end(), freeId) != usedIds.end()) ++freeId;
        usedIds.push_back(freeId);
        return freeId;
    };
    std::vector<EncoderProfile> profiles;
    std::string why;
    std::optional<nal::SequenceOrder> order = unifiedOrder(codecId, pieces, why);
    if (!order) return fallBack(why);
    bool anyReencoded = false;
    for (const Piece& p : pieces) anyReencoded = anyReencoded || p.plan.head || p.plan.tail;
    // Pictures encoded again hold one reference at least.
    if (anyReencoded) order->maxDecFrameBuffering = std::max(order->maxDecFrameBuffering, 1);
    for (Piece& p : pieces) {
        auto rewrites = rewritesFor(codecId, p, *order);
        if (!rewrites) return fallBack("the source's codec settings cannot be read");
        p.rewrites = std::move(*rewrites);
        p.copiedSets = p.written(p.copiedSets);
    }
    auto profileFor = [&](size_t pieceIndex) -> int {
        EncoderSettings settings;
        settings.piece = pieceIndex;
        settings.order = *order;
        for (size_t k = 0; k < profiles.size(); ++k)
            if (profiles[k].settings.piece == pieceIndex) return static_cast<int>(k);
        if (codecId == AV_CODEC_ID_H264) {
            settings.setId = nextFreeId();
            if (settings.setId > 31) return -1;
        }
        std::optional<BLError> openError;
        ff::CodecContext enc =
            openEncoder(pieces[pieceIndex], settings, openError, sourceBitRate(pieces[pieceIndex]));
        if (!enc) return -1;
        EncoderProfile profile;
        profile.settings = settings;
        profile.extradata.assign(enc->extradata, enc->extradata + enc->extradata_size);
        auto sets = setsOf(codecId, profile.extradata, settings.order);
        if (!sets) return -1;
        profile.sets = std::move(*sets);
        profiles.push_back(std::move(profile));
        return static_cast<int>(profiles.size() - 1);
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (setup.stop.stopRequested()) return stopped();
        Piece& p = pieces[i];
        if (p.plan.head && (p.headProfile = profileFor(i)) < 0)
            return fallBack("the source's pictures cannot be encoded alike");
        if (p.plan.tail && (p.tailProfile = profileFor(i)) < 0)
            return fallBack("the source's pictures cannot be encoded alike");
    }

    // The sample entry holds every parameter set the stream uses, where
    // their ids allow; otherwise those of its first picture, with the
    // entry's type saying the samples carry their own.
    const AVCodecID id = codecId;
    const uint32_t inBand =
        id == AV_CODEC_ID_H264 ? MKTAG('a', 'v', 'c', '3') : MKTAG('h', 'e', 'v', '1');
    // The QuickTime family names its entry's kind; Matroska's codec data
    // holds the first sets, and its blocks may carry their own.
    const auto* tags = setup.output->oformat->codec_tag;
    const std::string muxer = setup.output->oformat->name;
    const bool quickTime =
        muxer == "mov" || muxer == "mp4" || muxer == "ipod" || muxer == "3gp" || muxer == "3g2";
    const bool inBandEntry = !quickTime || (tags && av_codec_get_id(tags, inBand) == id);
    std::vector<nal::Bytes> all;
    auto add = [&](const std::vector<nal::Bytes>& sets) {
        for (const auto& s : sets)
            if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
    };
    for (const Piece& p : pieces) {
        if (p.headProfile >= 0) add(profiles[size_t(p.headProfile)].sets);
        if (p.plan.copies()) add(p.written(setsUsed(p.scan, p.plan.copyBegin, p.plan.copyEnd)));
        if (p.tailProfile >= 0) add(profiles[size_t(p.tailProfile)].sets);
    }
    std::vector<nal::Bytes> entry = all;
    if (!idsAgree(codecId, all)) {
        if (!inBandEntry)
            return fallBack("this file type keeps one set of codec settings for all pictures");
        const Piece& p = pieces.front();
        const int firstProfile = p.headProfile >= 0 ? p.headProfile : p.tailProfile;
        entry =
            p.plan.head || !p.plan.copies() ? profiles[size_t(firstProfile)].sets : p.copiedSets;
    }
    nal::Bytes extradata;
    for (const auto& s : entry) nal::appendAnnexB(extradata, {s.data(), s.size()});

    spaceSeams(pieces, outTb);

    const AVStream* first = pieces.front().src;
    AVStream* stream = avformat_new_stream(setup.output, nullptr);
    int rc = 0;
    if (!stream || (rc = avcodec_parameters_copy(stream->codecpar, first->codecpar)) < 0) {
        error = codecError("cannot add a stream to the output", rc);
        return choice;
    }
    av_freep(&stream->codecpar->extradata);
    stream->codecpar->extradata_size = 0;
    stream->codecpar->extradata =
        static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!stream->codecpar->extradata) {
        error = BLError::operationFailed("cannot allocate the codec settings");
        return choice;
    }
    std::memcpy(stream->codecpar->extradata, extradata.data(), extradata.size());
    stream->codecpar->extradata_size = static_cast<int>(extradata.size());
    stream->codecpar->codec_tag = quickTime && inBandEntry ? inBand : 0;
    stream->time_base = outTb;
    stream->avg_frame_rate = first->avg_frame_rate;
    stream->sample_aspect_ratio = first->sample_aspect_ratio;

    choice.stream = makeCutStream(setup, std::move(pieces), std::move(profiles), stream);
    if (anyCopied && !anyReencoded)
        choice.route = "fast cut: copying " + secondsText(copiedSeconds) + " s";
    else if (anyCopied)
        choice.route = "fast cut: copying " + secondsText(copiedSeconds) + " s, re-encoding " +
                       secondsText(reencodedSeconds) + " s at the ends";
    else
        choice.route = "fast cut: re-encoding all " + secondsText(reencodedSeconds) +
                       " s: no clean keyframe inside the range";
    return choice;
}

}  // namespace brindle
