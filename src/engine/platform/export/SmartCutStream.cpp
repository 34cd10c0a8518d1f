#include "SmartCutStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include "Composition.h"
#include "NalUnits.h"
#include "PacketCopier.h"
#include "SmartCutPlan.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace brindle {

namespace {

// The re-encoded ends sit next to copied pictures: they should not show.
constexpr const char* kX264Quality = "16";
// A few dozen pictures at each end: the quickest preset that keeps them
// above 40 dB against the source at this quality.
constexpr const char* kX264Preset = "superfast";
// The same pictures as the slower presets at a slightly lower quality
// number (about 50 dB on a moving test pattern), in half their time.
constexpr const char* kX265Preset = "superfast";
constexpr const char* kX265Params = "crf=16:bframes=0:log-level=error";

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

const char* x264Profile(int profile) {
    switch (profile) {
        case FF_PROFILE_H264_BASELINE:
        case FF_PROFILE_H264_CONSTRAINED_BASELINE:
            return "baseline";
        case FF_PROFILE_H264_MAIN:
            return "main";
        case FF_PROFILE_H264_HIGH:
            return "high";
        case FF_PROFILE_H264_HIGH_10:
            return "high10";
        case FF_PROFILE_H264_HIGH_422:
            return "high422";
        case FF_PROFILE_H264_HIGH_444_PREDICTIVE:
            return "high444";
        default:
            return nullptr;
    }
}

const char* x265Profile(int profile) {
    switch (profile) {
        case FF_PROFILE_HEVC_MAIN:
            return "main";
        case FF_PROFILE_HEVC_MAIN_10:
            return "main10";
        default:
            return nullptr;
    }
}

bool topFieldFirst(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BT;
}

bool interlaced(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
           order == AV_FIELD_BT;
}

// How a re-encoded part's encoder is set up; parts set up alike share their
// parameter sets.
struct EncoderSettings {
    size_t piece = 0;  // whose pictures it encodes (their size, format and colours)
    // What decoders are told to keep of the pictures: the same all through
    // the output (see `unifiedOrder`).
    nal::SequenceOrder order;
    int setId = -1;  // H.264: the id of its SPS and PPS, one no source uses
};

// An encoder's setup and its parameter sets, as the output carries them.
struct EncoderProfile {
    EncoderSettings settings;
    nal::Bytes extradata;          // as the encoder made them
    std::vector<nal::Bytes> sets;  // HEVC: with the copied pictures' buffering
};

// One source file's share of the output: its run of pictures and where it goes.
struct Piece : PlannedPiece {
    int64_t offset = 0;  // where it starts in the output, in the output's time base
    int64_t delay = 0;   // its copied pictures' decode delay, in the output's time base
    // How much later its first picture shows than its time, in the output's
    // time base, to fall on a later frame of the output's rate than the
    // previous piece's last picture.
    int64_t firstShift = 0;
    std::vector<nal::Bytes> copiedSets;  // in force at its first copied picture
    int headProfile = -1, tailProfile = -1;
    // Its sequence (and HEVC video) parameter sets as the output carries
    // them: told the output's buffering where theirs differs.
    std::vector<std::pair<nal::Bytes, nal::Bytes>> rewrites;

    nal::Bytes written(const nal::Bytes& set) const {
        for (const auto& [from, to] : rewrites)
            if (from == set) return to;
        return set;
    }
    std::vector<nal::Bytes> written(std::vector<nal::Bytes> sets) const {
        for (auto& s : sets) s = written(s);
        return sets;
    }
};

// Opens an encoder for a piece's pictures with the settings given; its
// parameter sets come out once, in its extradata.
ff::CodecContext openEncoder(const Piece& piece, const EncoderSettings& s,
                             std::optional<BLError>& error) {
    const AVCodecParameters* par = piece.src->codecpar;
    const bool h264 = par->codec_id == AV_CODEC_ID_H264;
    const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "libx265");
    if (!codec) {
        error = BLError::operationFailed("no encoder for the source's codec");
        return nullptr;
    }
    ff::CodecContext enc(avcodec_alloc_context3(codec));
    enc->width = par->width;
    enc->height = par->height;
    enc->pix_fmt = static_cast<AVPixelFormat>(par->format);
    enc->time_base = piece.src->time_base;
    enc->framerate =
        piece.src->avg_frame_rate.num > 0 ? piece.src->avg_frame_rate : piece.src->r_frame_rate;
    enc->sample_aspect_ratio = par->sample_aspect_ratio;
    enc->color_range = par->color_range;
    enc->color_primaries = par->color_primaries;
    enc->color_trc = par->color_trc;
    enc->colorspace = par->color_space;
    enc->chroma_sample_location = par->chroma_location;
    enc->field_order = par->field_order;
    enc->max_b_frames = 0;
    enc->thread_count = 0;
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (h264) {
        // The copied pictures' number of reference frames, which x264
        // states as its buffer's size.
        std::string params = "sps-id=" + std::to_string(s.setId);
        if (s.order.maxNumRefFrames > 0)
            params += ":dpb-size=" + std::to_string(s.order.maxNumRefFrames);
        const auto order = static_cast<AVFieldOrder>(par->field_order);
        if (interlaced(order)) params += topFieldFirst(order) ? ":tff=1" : ":bff=1";
        av_opt_set(enc->priv_data, "crf", kX264Quality, 0);
        av_opt_set(enc->priv_data, "preset", kX264Preset, 0);
        av_opt_set(enc->priv_data, "x264-params", params.c_str(), 0);
        if (const char* profile = x264Profile(par->profile))
            av_opt_set(enc->priv_data, "profile", profile, 0);
        if (s.order.level > 0) enc->level = s.order.level;
    } else {
        std::string params = kX265Params;
        // References within the buffer the copied pictures declare.
        if (s.order.maxDecFrameBuffering > 1)
            params += ":ref=" + std::to_string(std::min(s.order.maxDecFrameBuffering - 1, 16));
        av_opt_set(enc->priv_data, "preset", kX265Preset, 0);
        av_opt_set(enc->priv_data, "x265-params", params.c_str(), 0);
        if (const char* profile = x265Profile(par->profile))
            av_opt_set(enc->priv_data, "profile", profile, 0);
    }
    const int rc = avcodec_open2(enc.get(), codec, nullptr);
    if (rc < 0 || enc->extradata_size <= 0) {
        error = codecError(std::string("cannot open the ") + codec->name + " encoder", rc);
        return nullptr;
    }
    return enc;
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

// A packet's data replaced by `data`, its times and flags kept.
bool replaceData(AVPacket* packet, const nal::Bytes& data, std::optional<BLError>& error) {
    ff::Packet out(av_packet_alloc());
    if (!out || av_new_packet(out.get(), static_cast<int>(data.size())) < 0 ||
        av_packet_copy_props(out.get(), packet) < 0) {
        error = BLError::operationFailed("cannot allocate a packet");
        return false;
    }
    std::memcpy(out->data, data.data(), data.size());
    av_packet_unref(packet);
    av_packet_move_ref(packet, out.get());
    return true;
}

class SmartCutStream final : public OutputStream {
  public:
    void init(const StreamSetup& setup, std::vector<Piece> pieces,
              std::vector<EncoderProfile> profiles, AVStream* stream) {
        stop_ = setup.stop;
        pieces_ = std::move(pieces);
        profiles_ = std::move(profiles);
        stream_ = stream;
        outTb_ = stream->time_base;
        // One decode delay for the whole file: the largest of the copied runs'.
        for (const Piece& p : pieces_) maxDelay_ = std::max(maxDelay_, p.delay);
        startPiece();
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        for (;;) {
            if (stop_.stopRequested()) return false;
            switch (phase_) {
                case Phase::Head:
                    if (reencodedPacket(*piece().plan.head, piece().headProfile, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Copy;
                    resetPart();
                    break;
                case Phase::Copy:
                    if (piece().plan.copies()) {
                        if (copiedPacket(packet, error)) return finishPacket(packet, true);
                        if (error) return false;
                    }
                    phase_ = piece().plan.tail ? Phase::Tail : Phase::Done;
                    break;
                case Phase::Tail:
                    if (piece().plan.tail &&
                        reencodedPacket(*piece().plan.tail, piece().tailProfile, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Done;
                    break;
                case Phase::Done:
                    if (current_ + 1 >= pieces_.size()) return false;
                    ++current_;
                    startPiece();
                    break;
            }
        }
    }

    double positionSeconds() const override { return position_; }

  private:
    enum class Phase { Head, Copy, Tail, Done };

    Piece& piece() { return pieces_[current_]; }
    const Piece& piece() const { return pieces_[current_]; }

    void startPiece() {
        resetPart();
        copySeeked_ = false;
        firstOfPiece_ = true;
        const Plan& plan = piece().plan;
        phase_ = plan.head ? Phase::Head : plan.copies() ? Phase::Copy : Phase::Tail;
    }

    // A packet timed from its piece's start in the source's time base, onto
    // the output's timeline. Every picture is decoded with one delay, so dts
    // keeps rising across the seams.
    bool finishPacket(AVPacket* packet, bool copied) {
        const Piece& p = piece();
        const AVRational tb = p.src->time_base;
        int64_t pts = av_rescale_q(packet->pts, tb, outTb_) + p.offset;
        int64_t dts = copied
                          ? av_rescale_q(packet->dts, tb, outTb_) + p.offset - (maxDelay_ - p.delay)
                          : pts - maxDelay_;
        // A piece's first picture is its first in decode order too.
        if (firstOfPiece_) pts += p.firstShift;
        firstOfPiece_ = false;
        dts = std::min(dts, pts);
        if (dts <= lastDts_) dts = lastDts_ + 1;
        lastDts_ = dts;
        packet->pts = pts;
        packet->dts = dts;
        packet->duration = std::max<int64_t>(1, av_rescale_q(packet->duration, tb, outTb_));
        position_ = std::max(position_, (pts + packet->duration) * av_q2d(outTb_));
        handOver(packet, outTb_, stream_);
        return true;
    }

    // How long a source picture shows in the output: cut off at the range's end.
    int64_t shownDuration(int64_t pts) const {
        const Plan& plan = piece().plan;
        auto it = plan.durations.find(pts);
        int64_t d = it == plan.durations.end() ? 1 : it->second;
        if (pts >= plan.lastShownPts()) d = std::max<int64_t>(1, plan.end - pts);
        return d;
    }

    bool openDecoder(std::optional<BLError>& error) {
        const AVCodec* codec = avcodec_find_decoder(piece().src->codecpar->codec_id);
        if (!codec) {
            error = BLError::operationFailed("no decoder for the source's pictures");
            return false;
        }
        dec_.reset(avcodec_alloc_context3(codec));
        int rc = avcodec_parameters_to_context(dec_.get(), piece().src->codecpar);
        if (rc >= 0) {
            dec_->pkt_timebase = piece().src->time_base;
            dec_->thread_count = 0;
            rc = avcodec_open2(dec_.get(), codec, nullptr);
        }
        if (rc < 0) {
            error = codecError("cannot open the picture decoder", rc);
            return false;
        }
        return true;
    }

    void resetPart() {
        enc_.reset();
        dec_.reset();
        partStarted_ = false;
        partFirstPacket_ = true;
        framesSent_ = 0;
        encoderFlushed_ = false;
        decoderFlushed_ = false;
        durations_.clear();
    }

    // The next packet of a re-encoded part; false at its end.
    bool reencodedPacket(const ReencodedPart& part, int profileIndex, AVPacket* packet,
                         std::optional<BLError>& error) {
        const EncoderProfile& profile = profiles_[static_cast<size_t>(profileIndex)];
        if (!partStarted_) {
            partStarted_ = true;
            enc_ = openEncoder(piece(), profile.settings, error);
            if (!enc_) return false;
            // The same setup makes the same parameter sets, those the
            // output's sample entry holds.
            if (nal::Bytes(enc_->extradata, enc_->extradata + enc_->extradata_size) !=
                profile.extradata) {
                error = BLError::operationFailed("the encoder's settings changed");
                return false;
            }
            if (!openDecoder(error)) return false;
            const ScannedStream& scan = piece().scan;
            CopyRange range;
            range.seekTo = part.seekDts;
            range.reachDts = part.seekDts;
            for (const auto& p : scan.packets)
                if (p.dts == part.seekDts) range.reachPts = p.pts;
            range.earliest = scan.packets.front().dts;
            reader_.start(piece().in.get(), piece().index, stop_, std::move(range));
        }
        for (;;) {
            int rc = avcodec_receive_packet(enc_.get(), packet);
            if (rc == 0) {
                // Each part starts with its own parameter sets.
                if (partFirstPacket_) {
                    partFirstPacket_ = false;
                    nal::Bytes data;
                    for (const auto& s : profile.sets)
                        nal::appendAnnexB(data, {s.data(), s.size()});
                    data.insert(data.end(), packet->data, packet->data + packet->size);
                    if (!replaceData(packet, data, error)) return false;
                }
                packet->dts = packet->pts;
                if (!durations_.empty()) {
                    packet->duration = durations_.front();
                    durations_.pop_front();
                }
                return true;
            }
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                error = codecError("cannot encode the picture", rc);
                return false;
            }
            if (stop_.stopRequested()) return false;
            if (!feedEncoder(part, error)) return false;
        }
    }

    // Gives the encoder the next picture of the part, or its end.
    bool feedEncoder(const ReencodedPart& part, std::optional<BLError>& error) {
        if (encoderFlushed_) return false;
        if (framesSent_ >= part.framePts.size()) {
            encoderFlushed_ = true;
            const int rc = avcodec_send_frame(enc_.get(), nullptr);
            if (rc < 0 && rc != AVERROR_EOF) {
                error = codecError("cannot encode the picture", rc);
                return false;
            }
            return true;
        }
        ff::Frame frame(av_frame_alloc());
        ff::Packet pkt(av_packet_alloc());
        for (;;) {
            if (stop_.stopRequested()) return false;
            int rc = avcodec_receive_frame(dec_.get(), frame.get());
            if (rc == 0) {
                int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = frame->pts;
                const int64_t want = part.framePts[framesSent_];
                if (pts < want) {
                    av_frame_unref(frame.get());
                    continue;
                }
                // The demuxer's picture times and the decoder's agree; a picture
                // the decoder skipped is stood in for by the next, so the part's
                // length stays that of the range.
                frame->pts = std::max<int64_t>(0, want - piece().plan.start);
                frame->pict_type = AV_PICTURE_TYPE_NONE;
                frame->key_frame = 0;
                durations_.push_back(shownDuration(want));
                position_ = std::max(position_, (av_rescale_q(want - piece().plan.start,
                                                              piece().src->time_base, outTb_) +
                                                 piece().offset) *
                                                    av_q2d(outTb_));
                ++framesSent_;
                rc = avcodec_send_frame(enc_.get(), frame.get());
                if (rc < 0) {
                    error = codecError("cannot encode the picture", rc);
                    return false;
                }
                return true;
            }
            if (rc == AVERROR_EOF) {
                // The source ended early: what was decoded is all there is.
                framesSent_ = part.framePts.size();
                return true;
            }
            // A damaged picture is left out, as the full re-encode does.
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                error = codecError("cannot decode the source's pictures", rc);
                return false;
            }
            if (decoderFlushed_) {
                if (rc == AVERROR_INVALIDDATA) continue;
                framesSent_ = part.framePts.size();
                return true;
            }
            if (reader_.next(pkt.get(), error)) {
                rc = avcodec_send_packet(dec_.get(), pkt.get());
                av_packet_unref(pkt.get());
                if (rc == AVERROR_INVALIDDATA) continue;
            } else {
                if (error || stop_.stopRequested()) return false;
                decoderFlushed_ = true;
                rc = avcodec_send_packet(dec_.get(), nullptr);
            }
            if (rc < 0 && rc != AVERROR_EOF) {
                error = codecError("cannot decode the source's pictures", rc);
                return false;
            }
        }
    }

    // The next copied packet, its pictures unchanged: in start-code framing
    // (the muxer stores it as its container does), the parameter sets in
    // force ahead of the first, the times onto the range's.
    bool copiedPacket(AVPacket* packet, std::optional<BLError>& error) {
        const Plan& plan = piece().plan;
        const ScannedStream& scan = piece().scan;
        if (!copySeeked_) {
            copySeeked_ = true;
            const ScannedPacket& first = scan.packets[plan.copyBegin];
            CopyRange range;
            range.seekTo = first.dts;
            range.reachDts = first.dts;
            range.reachPts = first.pts;
            range.earliest = scan.packets.front().dts;
            range.exactPts = first.pts;
            if (!scan.derivedDecodeTimes) range.exactDts = first.dts;
            range.count = plan.copyEnd - plan.copyBegin;
            range.endedEarly = "the source ended before its last picture";
            copier_.start(piece().in.get(), piece().index, stop_, std::move(range));
        }
        if (!copier_.next(packet, error)) return false;
        const ScannedPacket& want = scan.packets[plan.copyBegin + copier_.copied() - 1];
        const bool first = copier_.copied() == 1;
        if (first || scan.setup.lengthSize != nal::kAnnexB || !piece().rewrites.empty()) {
            nal::Bytes data;
            if (first)
                for (const auto& s : piece().copiedSets)
                    nal::appendAnnexB(data, {s.data(), s.size()});
            if (!nal::splitUnits(packet->data, static_cast<size_t>(packet->size),
                                 scan.setup.lengthSize, units_)) {
                error = BLError::operationFailed("a copied picture is damaged");
                return false;
            }
            for (const nal::Unit& u : units_) {
                if (!piece().rewrites.empty() &&
                    nal::setKind(scan.codec, nal::unitType(scan.codec, u)) != nal::SetKind::None) {
                    const nal::Bytes set = piece().written(nal::Bytes(u.data, u.data + u.size));
                    nal::appendAnnexB(data, {set.data(), set.size()});
                } else {
                    nal::appendAnnexB(data, u);
                }
            }
            if (!replaceData(packet, data, error)) return false;
        }
        // The picture showing at the range's start shows from there.
        packet->pts = std::max(want.pts, plan.start) - plan.start;
        packet->dts = want.dts - plan.start;
        packet->duration = shownDuration(want.pts);
        return true;
    }

    StopToken stop_;
    std::vector<Piece> pieces_;
    std::vector<EncoderProfile> profiles_;
    size_t current_ = 0;
    AVRational outTb_{1, 1};
    int64_t maxDelay_ = 0;
    AVStream* stream_ = nullptr;
    Phase phase_ = Phase::Head;
    bool firstOfPiece_ = true;

    ff::CodecContext enc_;
    ff::CodecContext dec_;
    PacketCopier reader_;
    bool partStarted_ = false;
    bool partFirstPacket_ = true;
    size_t framesSent_ = 0;
    bool encoderFlushed_ = false;
    bool decoderFlushed_ = false;
    std::deque<int64_t> durations_;

    PacketCopier copier_;
    bool copySeeked_ = false;
    std::vector<nal::Unit> units_;
    int64_t lastDts_ = std::numeric_limits<int64_t>::min();
    double position_ = 0;
};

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
    if (job.composition) return fallBack("the pictures are processed");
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
        Piece piece;
        if (auto why =
                planPiece(*source.file, source.track, codecId, source.range, setup.stop, piece)) {
            if (why->empty()) return stopped();
            return fallBack(*why);
        }
        const AVCodecParameters* par = piece.src->codecpar;
        if (codecId == AV_CODEC_ID_HEVC && interlaced(static_cast<AVFieldOrder>(par->field_order)))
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
        ff::CodecContext enc = openEncoder(pieces[pieceIndex], settings, openError);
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

    auto cut = std::make_unique<SmartCutStream>();
    cut->init(setup, std::move(pieces), std::move(profiles), stream);
    choice.stream = std::move(cut);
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
