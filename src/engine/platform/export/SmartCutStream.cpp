#include "SmartCutParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoundedQueue.h"
#include "PacketCopier.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace brindle {

namespace {

// The re-encoded ends sit next to copied pictures: they should not show.
// The quality asked for where the source's own bit rate allows it; beyond
// that the ends cost about what the source's pictures there cost, so that a
// cut is not much larger than its span of the source.
constexpr const char* kX264Quality = "16";
constexpr const char* kX265Quality = "16";
// The ends' bit rate against the source's over the same groups of pictures.
// Pictures decoded and encoded again without B-frames need more than the
// source spent for the same picture: at these rates a moving test pattern's
// re-encoded pictures stay above 41 dB against the source's (a neighbouring
// picture scores about 25), where the quality above alone would spend twice
// the source's rate and more on a 1080p source. x264's veryfast reaches that
// at a lower rate than superfast and encodes little slower; x265 is kept at
// its quickest preset and given more.
constexpr double kX264RateOverSource = 1.75;
constexpr double kX265RateOverSource = 2.5;
constexpr const char* kX264Preset = "veryfast";
constexpr const char* kX265Preset = "superfast";
constexpr const char* kX265Params = "bframes=0:log-level=error";
// The rate buffer, in seconds at that rate: room for the first picture of
// each end, a keyframe.
constexpr double kRateBufferSeconds = 1.0;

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

// The encoder's rate cap: `over` times the source's `bitRate` (bits per
// second), in kbit/s as both encoders take it, after their other parameters;
// none without a rate.
std::string rateParams(int64_t bitRate, double over) {
    if (bitRate <= 0) return {};
    const int64_t kbits = std::max<int64_t>(1, std::llround(double(bitRate) * over / 1000));
    const int64_t buffer = std::max<int64_t>(1, std::llround(double(kbits) * kRateBufferSeconds));
    return ":vbv-maxrate=" + std::to_string(kbits) + ":vbv-bufsize=" + std::to_string(buffer);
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

// How long a source picture shows in the output: cut off at the range's end.
int64_t shownDuration(const Plan& plan, int64_t pts) {
    auto it = plan.durations.find(pts);
    int64_t d = it == plan.durations.end() ? 1 : it->second;
    if (pts >= plan.lastShownPts()) d = std::max<int64_t>(1, plan.end - pts);
    return d;
}

// One re-encoded part of a piece: its pictures decoded from the keyframe
// before it (read from `in`) and encoded again, packet by packet.
class PartEncoder {
  public:
    // Reads the piece's pictures from `in`, whose stream it is told apart:
    // a part made on another thread reads a file of its own.
    PartEncoder(const Piece& piece, AVFormatContext* in, const ReencodedPart& part,
                const EncoderProfile& profile, AVRational outTb, const StopToken& stop)
        : piece_(piece),
          in_(in),
          src_(in->streams[piece.index]),
          part_(part),
          profile_(profile),
          outTb_(outTb),
          stop_(stop) {}

    // The next packet of the part, in the source's time base; false at its
    // end, with `error` set on a failure.
    bool next(AVPacket* packet, std::optional<BLError>& error) {
        if (!started_) {
            started_ = true;
            if (!open(error)) return false;
        }
        for (;;) {
            int rc = avcodec_receive_packet(enc_.get(), packet);
            if (rc == 0) {
                // Each part starts with its own parameter sets.
                if (firstPacket_) {
                    firstPacket_ = false;
                    nal::Bytes data;
                    for (const auto& s : profile_.sets)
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
            if (!feedEncoder(error)) return false;
        }
    }

    // How far into the output the pictures given to the encoder reach, in seconds.
    double positionSeconds() const { return position_; }

  private:
    bool open(std::optional<BLError>& error) {
        enc_ = openEncoder(piece_, profile_.settings, error, sourceBitRate(piece_), src_);
        if (!enc_) return false;
        // The same setup makes the same parameter sets, those the
        // output's sample entry holds.
        if (nal::Bytes(enc_->extradata, enc_->extradata + enc_->extradata_size) !=
            profile_.extradata) {
            error = BLError::operationFailed("the encoder's settings changed");
            return false;
        }
        const AVCodec* codec = avcodec_find_decoder(src_->codecpar->codec_id);
        if (!codec) {
            error = BLError::operationFailed("no decoder for the source's pictures");
            return false;
        }
        dec_.reset(avcodec_alloc_context3(codec));
        int rc = avcodec_parameters_to_context(dec_.get(), src_->codecpar);
        if (rc >= 0) {
            dec_->pkt_timebase = src_->time_base;
            dec_->thread_count = 0;
            rc = avcodec_open2(dec_.get(), codec, nullptr);
        }
        if (rc < 0) {
            error = codecError("cannot open the picture decoder", rc);
            return false;
        }
        const ScannedStream& scan = piece_.scan;
        CopyRange range;
        range.seekTo = part_.seekDts;
        range.reachDts = part_.seekDts;
        for (const auto& p : scan.packets)
            if (p.dts == part_.seekDts) range.reachPts = p.pts;
        range.earliest = scan.packets.front().dts;
        reader_.start(in_, piece_.index, stop_, std::move(range));
        return true;
    }

    // Gives the encoder the next picture of the part, or its end.
    bool feedEncoder(std::optional<BLError>& error) {
        if (encoderFlushed_) return false;
        if (framesSent_ >= part_.framePts.size()) {
            encoderFlushed_ = true;
            const int rc = avcodec_send_frame(enc_.get(), nullptr);
            if (rc < 0 && rc != AVERROR_EOF) {
                error = codecError("cannot encode the picture", rc);
                return false;
            }
            return true;
        }
        const Plan& plan = piece_.plan;
        ff::Frame frame(av_frame_alloc());
        ff::Packet pkt(av_packet_alloc());
        for (;;) {
            if (stop_.stopRequested()) return false;
            int rc = avcodec_receive_frame(dec_.get(), frame.get());
            if (rc == 0) {
                int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = frame->pts;
                const int64_t want = part_.framePts[framesSent_];
                if (pts < want) {
                    av_frame_unref(frame.get());
                    continue;
                }
                // The demuxer's picture times and the decoder's agree; a picture
                // the decoder skipped is stood in for by the next, so the part's
                // length stays that of the range.
                frame->pts = std::max<int64_t>(0, want - plan.start);
                frame->pict_type = AV_PICTURE_TYPE_NONE;
                frame->key_frame = 0;
                durations_.push_back(shownDuration(plan, want));
                position_ = std::max(
                    position_, double(av_rescale_q(want - plan.start, src_->time_base, outTb_) +
                                      piece_.offset) *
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
                framesSent_ = part_.framePts.size();
                return true;
            }
            // A damaged picture is left out, as the full re-encode does.
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                error = codecError("cannot decode the source's pictures", rc);
                return false;
            }
            if (decoderFlushed_) {
                if (rc == AVERROR_INVALIDDATA) continue;
                framesSent_ = part_.framePts.size();
                return true;
            }
            if (reader_.next(pkt.get(), error)) {
                // A picture that shows before the part's first and that no
                // other picture refers to is not decoded at all: from a
                // keyframe far before the part, that is a good share of them.
                const bool unshown =
                    pkt->pts != AV_NOPTS_VALUE && pkt->pts < part_.framePts.front();
                dec_->skip_frame = unshown ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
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

    const Piece& piece_;
    AVFormatContext* in_;
    const AVStream* src_;  // the piece's picture stream in `in_`
    const ReencodedPart& part_;
    const EncoderProfile& profile_;
    AVRational outTb_;  // the output's, for the position
    StopToken stop_;
    ff::CodecContext enc_;
    ff::CodecContext dec_;
    PacketCopier reader_;
    bool started_ = false;
    bool firstPacket_ = true;
    size_t framesSent_ = 0;
    bool encoderFlushed_ = false;
    bool decoderFlushed_ = false;
    std::deque<int64_t> durations_;  // of the pictures sent, in order
    double position_ = 0;
};

// Packets a part made ahead of the stream: a group of pictures or so.
constexpr size_t kPartPacketsAhead = 300;

// A re-encoded part made on a thread of its own, from a reader of its own,
// while the stream writes what comes before it: a piece's tail is encoded
// at the same time as its head and its copied pictures.
class AheadPart {
  public:
    ~AheadPart() {
        queue_.stop();
        if (thread_.joinable()) thread_.join();
    }

    bool start(const Piece& piece, const ReencodedPart& part, const EncoderProfile& profile,
               AVRational outTb, const StopToken& stop, std::optional<BLError>& error) {
        std::string failed;
        const int rc = ff::openStreamReader(piece.in->url, piece.index, stop, in_, failed);
        if (rc < 0) {
            if (!stop.stopRequested()) error = codecError(failed, rc);
            return false;
        }
        encoder_ = std::make_unique<PartEncoder>(piece, in_.get(), part, profile, outTb, stop);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    bool next(AVPacket* packet, std::optional<BLError>& error) {
        std::optional<ff::Packet> made = queue_.pop();
        if (!made) {
            std::lock_guard lock(endMutex_);
            error = endError_;
            return false;
        }
        av_packet_move_ref(packet, made->get());
        return true;
    }

  private:
    void run() {
        for (;;) {
            ff::Packet packet(av_packet_alloc());
            std::optional<BLError> error;
            if (!packet) {
                error = BLError::operationFailed("cannot allocate a packet");
            } else if (encoder_->next(packet.get(), error)) {
                if (!queue_.push(std::move(packet))) return;
                continue;
            }
            {
                std::lock_guard lock(endMutex_);
                endError_ = std::move(error);
            }
            queue_.close();
            return;
        }
    }

    // The part's thread alone, once started.
    ff::FormatInput in_;
    std::unique_ptr<PartEncoder> encoder_;
    // The hand-over (it guards itself).
    BoundedQueue<ff::Packet> queue_{kPartPacketsAhead};
    // Written by the part's thread before it closes the queue; endMutex_ guards it.
    std::mutex endMutex_;
    std::optional<BLError> endError_;
    std::thread thread_;
};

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
            if (!tailStarted_ && !startTail(error)) return false;
            switch (phase_) {
                case Phase::Head:
                    if (reencodedPacket(*piece().plan.head, piece().headProfile, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Copy;
                    part_.reset();
                    break;
                case Phase::Copy:
                    if (piece().plan.copies()) {
                        if (copiedPacket(packet, error)) return finishPacket(packet, true);
                        if (error) return false;
                    }
                    phase_ = piece().plan.tail ? Phase::Tail : Phase::Done;
                    break;
                case Phase::Tail:
                    if (piece().plan.tail && tailPacket(packet, error))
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
        part_.reset();
        tail_.reset();
        tailStarted_ = false;
        copySeeked_ = false;
        firstOfPiece_ = true;
        const Plan& plan = piece().plan;
        phase_ = plan.head ? Phase::Head : plan.copies() ? Phase::Copy : Phase::Tail;
    }

    // A tail after a head or copied pictures is made at the same time as
    // they are, on a thread of its own.
    bool startTail(std::optional<BLError>& error) {
        tailStarted_ = true;
        const Plan& plan = piece().plan;
        if (!plan.tail || (!plan.head && !plan.copies())) return true;
        tail_ = std::make_unique<AheadPart>();
        if (tail_->start(piece(), *plan.tail, profiles_[static_cast<size_t>(piece().tailProfile)],
                         outTb_, stop_, error))
            return true;
        tail_.reset();
        return false;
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

    // The next packet of a re-encoded part made in place; false at its end.
    bool reencodedPacket(const ReencodedPart& part, int profileIndex, AVPacket* packet,
                         std::optional<BLError>& error) {
        if (!part_)
            part_ = std::make_unique<PartEncoder>(piece(), piece().in.get(), part,
                                                  profiles_[static_cast<size_t>(profileIndex)],
                                                  outTb_, stop_);
        const bool made = part_->next(packet, error);
        position_ = std::max(position_, part_->positionSeconds());
        return made;
    }

    // The next packet of the piece's tail: from its own thread where it was
    // started ahead, else made in place.
    bool tailPacket(AVPacket* packet, std::optional<BLError>& error) {
        if (tail_) return tail_->next(packet, error);
        return reencodedPacket(*piece().plan.tail, piece().tailProfile, packet, error);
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
        packet->duration = shownDuration(plan, want.pts);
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

    // The part made in place (a head, or a tail not made ahead).
    std::unique_ptr<PartEncoder> part_;
    std::unique_ptr<AheadPart> tail_;
    bool tailStarted_ = false;

    PacketCopier copier_;
    bool copySeeked_ = false;
    std::vector<nal::Unit> units_;
    int64_t lastDts_ = std::numeric_limits<int64_t>::min();
    double position_ = 0;
};

}  // namespace

int64_t sourceBitRate(const Piece& piece) {
    int64_t bytes = 0, ticks = 0;
    for (const auto* part : {&piece.plan.head, &piece.plan.tail})
        if (*part) {
            bytes += (*part)->sourceBytes;
            ticks += (*part)->sourceTicks;
        }
    if (bytes <= 0 || ticks <= 0 || !piece.src) return 0;
    const double seconds = double(ticks) * av_q2d(piece.src->time_base);
    return seconds > 0 ? static_cast<int64_t>(double(bytes) * 8 / seconds) : 0;
}

ff::CodecContext openEncoder(const Piece& piece, const EncoderSettings& s,
                             std::optional<BLError>& error, int64_t bitRate,
                             const AVStream* stream) {
    const AVStream* src = stream ? stream : piece.src;
    const AVCodecParameters* par = src->codecpar;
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
    enc->time_base = src->time_base;
    enc->framerate = src->avg_frame_rate.num > 0 ? src->avg_frame_rate : src->r_frame_rate;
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
        if (isInterlaced(order)) params += showsTopFieldFirst(order) ? ":tff=1" : ":bff=1";
        av_opt_set(enc->priv_data, "crf", kX264Quality, 0);
        params += rateParams(bitRate, kX264RateOverSource);
        av_opt_set(enc->priv_data, "preset", kX264Preset, 0);
        av_opt_set(enc->priv_data, "x264-params", params.c_str(), 0);
        if (const char* profile = x264Profile(par->profile))
            av_opt_set(enc->priv_data, "profile", profile, 0);
        if (s.order.level > 0) enc->level = s.order.level;
    } else {
        std::string params = std::string("crf=") + kX265Quality + ":" + kX265Params;
        // References within the buffer the copied pictures declare.
        if (s.order.maxDecFrameBuffering > 1)
            params += ":ref=" + std::to_string(std::min(s.order.maxDecFrameBuffering - 1, 16));
        params += rateParams(bitRate, kX265RateOverSource);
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

std::unique_ptr<OutputStream> makeCutStream(const StreamSetup& setup, std::vector<Piece> pieces,
                                            std::vector<EncoderProfile> profiles,
                                            AVStream* stream) {
    auto cut = std::make_unique<SmartCutStream>();
    cut->init(setup, std::move(pieces), std::move(profiles), stream);
    return cut;
}

}  // namespace brindle
