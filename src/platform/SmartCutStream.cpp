/*
 * Makes the output's picture stream for a fast cut, which copies a file's coded pictures unchanged
 * where it can and decodes and encodes again only the ends around them. makeSmartCutStream checks
 * that the job qualifies, turns the asset into one PieceSource per file stretch, plans each with
 * planPiece, places the pieces on the output timeline and hands them to SmartCutStream. When it
 * refuses, it returns a route text naming why every picture is re-encoded. SmartCutStream walks
 * the pieces in order, each through Head (re-encoded), Copy (packets copied by PacketCopier), Tail
 * (re-encoded) and Done. finishPacket puts every packet on one output timeline with one decode
 * delay.
 */
#include "SmartCutStream.h"

#include "Composition.h"
#include "PacketCopier.h"
#include "SmartCutPlan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace brindle {

namespace {

// The re-encoded ends sit next to copied pictures: they should not show.
constexpr const char* kX264Quality = "16";
// A few dozen pictures at each end: the quickest preset that keeps them
// above 40 dB against the source at this quality.
constexpr const char* kX264Preset = "superfast";
// HEVC ends: bframes=0 agrees with max_b_frames=0 in openEncoder, so packets come out in display
// order and reencodedPacket may set each one's dts to its pts.
constexpr const char* kX265Params = "crf=18:bframes=0:log-level=error";
constexpr const char* kX265Preset = "fast";

// Seconds for the route text, to one decimal place: 12.345 gives "12.3".
std::string secondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

// The x264 profile name for the source's H.264 profile, so the re-encoded ends keep the source's
// profile; nullptr for the rest, and openEncoder then sets no profile.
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

// Only Main and Main 10 are named; any other HEVC profile leaves x265 to choose its own.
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

// One source file's share of the output: its run of pictures and where it goes.
struct Piece : PlannedPiece {
    // Set by makeSmartCutStream from the PieceSource's `at`; finishPacket adds it to every
    // packet's times.
    int64_t offset = 0;  // where it starts in the output, in the output's time base
    // Stays 0 for a piece with no copied run, so such a piece never raises maxDelay_.
    int64_t delay = 0;   // its copied pictures' decode delay, in the output's time base
};

// At most one encoder and one decoder exist at a time; they belong to the part being made and
// resetPart drops them when that part ends.
class SmartCutStream final : public OutputStream {
  public:
    // False with `encoderFailed` when the source's pictures cannot be encoded
    // alike (nothing is added to the output then).
    bool init(const StreamSetup& setup, std::vector<Piece> pieces, bool& encoderFailed,
              std::optional<BLError>& error) {
        // Kept so nextPacket, feedEncoder and the copier can all check for a stop.
        stop_ = setup.stop;
        pieces_ = std::move(pieces);
        // Must run before piece() is used: it picks piece 0's first phase, and openEncoder below
        // reads piece().src.
        startPiece();
        // Open the first part's encoder now: a source the encoder cannot
        // match goes to the full re-encode before anything is written.
        if ((piece().plan.head || piece().plan.tail) && !openEncoder(enc_, error)) {
            // resetPart ran inside startPiece before this, so the encoder opened here stays in
            // enc_ and the first re-encoded part uses it instead of opening another.
            encoderFailed = true;
            return false;
        }
        const AVStream* first = piece().src;
        // The output stream takes the first piece's codec parameters; makeSmartCutStream has
        // already required later pieces to match its size, pixel format and NAL length size.
        stream_ = avformat_new_stream(setup.output, nullptr);
        int rc = 0;
        if (!stream_ || (rc = avcodec_parameters_copy(stream_->codecpar, first->codecpar)) < 0) {
            error = codecError("cannot add a stream to the output", rc);
            return false;
        }
        // Parameter sets travel in the samples where the re-encoded parts
        // change them, which these sample entries allow.
        const AVCodecID id = first->codecpar->codec_id;
        // The in-band tag (avc3 or hev1) is set only when the muxer's tag table maps it back to
        // this codec; otherwise codec_tag 0 leaves the muxer to pick one.
        const uint32_t inBand =
            id == AV_CODEC_ID_H264 ? MKTAG('a', 'v', 'c', '3') : MKTAG('h', 'e', 'v', '1');
        const auto* tags = setup.output->oformat->codec_tag;
        stream_->codecpar->codec_tag = tags && av_codec_get_id(tags, inBand) == id ? inBand : 0;
        // The output time base is the first piece's stream time base; finishPacket rescales every
        // other piece into it.
        outTb_ = first->time_base;
        stream_->time_base = outTb_;
        stream_->avg_frame_rate = first->avg_frame_rate;
        stream_->sample_aspect_ratio = first->sample_aspect_ratio;
        // One decode delay for the whole file: the largest of the copied runs'.
        for (const Piece& p : pieces_) maxDelay_ = std::max(maxDelay_, p.delay);
        return true;
    }

    // Each pass of the loop either returns a packet, returns false with `error` set, or moves to
    // the next phase and loops again. False without an error means the last piece is done or a
    // stop was asked for.
    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        for (;;) {
            if (stop_.stopRequested()) return false;
            switch (phase_) {
                case Phase::Head:
                    // False without an error means the head part has given all its packets.
                    if (reencodedPacket(*piece().plan.head, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Copy;
                    // The head's encoder left its own parameter sets in force, so the first copied
                    // packet must carry the source's again.
                    afterReencode_ = true;
                    // Drops the head's encoder and decoder: the tail opens fresh ones, starts with
                    // its own IDR and seeks to its own point.
                    resetPart();
                    break;
                case Phase::Copy:
                    // copyBegin equal to copyEnd means the plan copies nothing.
                    if (piece().plan.copyBegin < piece().plan.copyEnd) {
                        if (copiedPacket(packet, error)) return finishPacket(packet, true);
                        if (error) return false;
                    }
                    // A piece without a tail ends here.
                    phase_ = piece().plan.tail ? Phase::Tail : Phase::Done;
                    break;
                case Phase::Tail:
                    if (piece().plan.tail && reencodedPacket(*piece().plan.tail, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Done;
                    break;
                case Phase::Done:
                    // After the last piece's Done the stream has no more packets.
                    if (current_ + 1 >= pieces_.size()) return false;
                    ++current_;
                    // The next file's own parameter sets go ahead of its first copied picture.
                    afterReencode_ = true;
                    startPiece();
                    break;
            }
        }
    }

    double positionSeconds() const override { return position_; }

  private:
    enum class Phase { Head, Copy, Tail, Done };

    // current_ only grows while a next piece exists, so it stays a valid index once init has run
    // with at least one piece.
    Piece& piece() { return pieces_[current_]; }
    const Piece& piece() const { return pieces_[current_]; }

    // copySeeked_ false makes copiedPacket start the copier again on this piece's own input. The
    // first phase is the head if the plan has one, else the copied run if it is not empty, else
    // the tail.
    void startPiece() {
        resetPart();
        copySeeked_ = false;
        const Plan& plan = piece().plan;
        phase_ = plan.head                       ? Phase::Head
                 : plan.copyBegin < plan.copyEnd ? Phase::Copy
                                                 : Phase::Tail;
    }

    // A packet timed from its piece's start in the source's time base, onto
    // the output's timeline. Every picture is decoded with one delay, so dts
    // keeps rising across the seams.
    bool finishPacket(AVPacket* packet, bool copied) {
        // Example with equal time bases: offset 1000, maxDelay_ 2 and the piece's delay 1; a
        // copied packet at pts 50, dts 49 becomes pts 1050, dts 1048, and a re-encoded one at pts
        // 52 gets dts 1050. Copied dts are moved back by the gap to the largest delay, so every
        // piece's pictures sit the same distance behind their pts.
        const Piece& p = piece();
        const AVRational tb = p.src->time_base;
        const int64_t pts = av_rescale_q(packet->pts, tb, outTb_) + p.offset;
        int64_t dts = copied
                          ? av_rescale_q(packet->dts, tb, outTb_) + p.offset - (maxDelay_ - p.delay)
                          : pts - maxDelay_;
        // A dts is never allowed past its own pts.
        dts = std::min(dts, pts);
        // Keeps dts strictly rising across parts and pieces even when rounding or the seams would
        // make two equal or step back.
        if (dts <= lastDts_) dts = lastDts_ + 1;
        lastDts_ = dts;
        packet->pts = pts;
        packet->dts = dts;
        // A duration that rescales to 0 becomes 1 tick.
        packet->duration = std::max<int64_t>(1, av_rescale_q(packet->duration, tb, outTb_));
        // position_ only grows: the furthest output end reached, in seconds.
        position_ = std::max(position_, (pts + packet->duration) * av_q2d(outTb_));
        handOver(packet, outTb_, stream_);
        return true;
    }

    // How long a source picture shows in the output: cut off at the range's end.
    int64_t shownDuration(int64_t pts) const {
        // Durations come from the gaps between the plan's shown pts; a pts not in the map gets 1
        // tick. At or after the last kept picture the duration runs to the range's end instead:
        // with end 300 and last kept pts 290 it is 10 whatever its gap was, and at least 1.
        auto it = piece().plan.durations.find(pts);
        int64_t d = it == piece().plan.durations.end() ? 1 : it->second;
        if (pts >= piece().plan.lastShownPts) d = std::max<int64_t>(1, piece().plan.end - pts);
        return d;
    }

    // Builds an encoder matching the source's size, pixel format, time base, aspect and colour
    // settings, with no B-frames. The profile is copied where one is mapped; the level only for
    // H.264 and only when known. thread_count 0 lets libavcodec choose the thread count.
    bool openEncoder(ff::CodecContext& enc, std::optional<BLError>& error) {
        const AVCodecParameters* par = piece().src->codecpar;
        const bool h264 = par->codec_id == AV_CODEC_ID_H264;
        const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "libx265");
        if (!codec) {
            error = BLError::operationFailed("no encoder for the source's codec");
            return false;
        }
        enc.reset(avcodec_alloc_context3(codec));
        enc->width = par->width;
        enc->height = par->height;
        enc->pix_fmt = static_cast<AVPixelFormat>(par->format);
        // feedEncoder hands frames in source ticks counted from the range's start, so the encoder
        // uses the source stream's time base.
        enc->time_base = piece().src->time_base;
        // avg_frame_rate when it is known, else r_frame_rate.
        enc->framerate = piece().src->avg_frame_rate.num > 0 ? piece().src->avg_frame_rate
                                                             : piece().src->r_frame_rate;
        enc->sample_aspect_ratio = par->sample_aspect_ratio;
        enc->color_range = par->color_range;
        enc->color_primaries = par->color_primaries;
        enc->color_trc = par->color_trc;
        enc->colorspace = par->color_space;
        enc->chroma_sample_location = par->chroma_location;
        enc->max_b_frames = 0;
        enc->thread_count = 0;
        if (h264) {
            av_opt_set(enc->priv_data, "crf", kX264Quality, 0);
            av_opt_set(enc->priv_data, "preset", kX264Preset, 0);
            if (const char* profile = x264Profile(par->profile))
                av_opt_set(enc->priv_data, "profile", profile, 0);
            if (par->level > 0) enc->level = par->level;
        } else {
            av_opt_set(enc->priv_data, "preset", kX265Preset, 0);
            av_opt_set(enc->priv_data, "x265-params", kX265Params, 0);
            if (const char* profile = x265Profile(par->profile))
                av_opt_set(enc->priv_data, "profile", profile, 0);
        }
        // No global header: every IDR carries its parameter sets in band.
        const int rc = avcodec_open2(enc.get(), codec, nullptr);
        if (rc < 0) {
            error = codecError(std::string("cannot open the ") + codec->name + " encoder", rc);
            return false;
        }
        return true;
    }

    // Each re-encoded part gets a fresh decoder built from the source's parameters; pkt_timebase
    // lets it give best_effort_timestamp in the source's ticks.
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

    // Clears everything one re-encoded part kept, the encoder included, so nothing carries over
    // into the next part or piece.
    void resetPart() {
        enc_.reset();
        dec_.reset();
        partStarted_ = false;
        framesSent_ = 0;
        encoderFlushed_ = false;
        decoderFlushed_ = false;
        durations_.clear();
    }

    // The next packet of a re-encoded part; false at its end.
    bool reencodedPacket(const ReencodedPart& part, AVPacket* packet,
                         std::optional<BLError>& error) {
        // On a part's first call: open an encoder unless init left one, open a decoder, and seek
        // back to the keyframe at part.seekDts; pictures ahead of the wanted ones are decoded and
        // dropped in feedEncoder.
        if (!partStarted_) {
            partStarted_ = true;
            if (!enc_ && !openEncoder(enc_, error)) return false;
            if (!openDecoder(error)) return false;
            const int rc =
                av_seek_frame(piece().in.get(), piece().index, part.seekDts, AVSEEK_FLAG_BACKWARD);
            if (rc < 0) {
                error = codecError("cannot seek in the source", rc);
                return false;
            }
        }
        for (;;) {
            // Drains the encoder first; only when it asks for more (EAGAIN) is another picture, or
            // the flush, given to it.
            int rc = avcodec_receive_packet(enc_.get(), packet);
            if (rc == 0) {
                // The encoders write start codes; the output's samples use length-prefixed NAL
                // units with the source's length size, the one the sample entry describes.
                std::vector<uint8_t> data = nal::annexBToLengthPrefixed(packet->data, packet->size,
                                                                        piece().setup.lengthSize);
                const int64_t pts = packet->pts;
                ff::Packet out(av_packet_alloc());
                if (!out || av_new_packet(out.get(), static_cast<int>(data.size())) < 0) {
                    error = BLError::operationFailed("cannot allocate a packet");
                    return false;
                }
                std::memcpy(out->data, data.data(), data.size());
                out->flags = packet->flags;
                av_packet_unref(packet);
                av_packet_move_ref(packet, out.get());
                // No B-frames, so dts equals pts here; finishPacket works the final dts out
                // anyway.
                packet->pts = pts;
                packet->dts = pts;
                // Durations were queued in feed order, and without B-frames the packets come out
                // in that order, so the front belongs to this packet.
                if (!durations_.empty()) {
                    packet->duration = durations_.front();
                    durations_.pop_front();
                }
                return true;
            }
            // End of the encoder after its flush: the part is finished.
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                error = codecError("cannot encode the picture", rc);
                return false;
            }
            if (stop_.stopRequested()) return false;
            // A false return ends the part, with `error` set only when something failed.
            if (!feedEncoder(part, error)) return false;
        }
    }

    // Gives the encoder the next picture of the part, or its end.
    bool feedEncoder(const ReencodedPart& part, std::optional<BLError>& error) {
        // Returns true once one picture or the flush has gone to the encoder.
        if (encoderFlushed_) return false;
        // Every wanted picture has been sent, or the source ran out: flush the encoder, once.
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
        for (;;) {
            if (stop_.stopRequested()) return false;
            int rc = avcodec_receive_frame(dec_.get(), frame.get());
            if (rc == 0) {
                int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = frame->pts;
                const int64_t want = part.framePts[framesSent_];
                // Pictures decoded from the seek keyframe up to the wanted one are dropped:
                // seeking to a keyframe at pts 0 for a part wanting 12 throws away 0 to 11.
                if (pts < want) {
                    av_frame_unref(frame.get());
                    continue;
                }
                // The demuxer's picture times and the decoder's agree; a picture
                // the decoder skipped is stood in for by the next, so the part's
                // length stays that of the range.
                frame->pts = std::max<int64_t>(0, want - piece().plan.start);
                // Times are rebased to the range's start and kept at 0 or above (start 1000, want
                // 1012 gives 12). Clearing the picture type and key flag leaves the encoder to
                // choose its own picture types rather than copying the decoder's.
                frame->pict_type = AV_PICTURE_TYPE_NONE;
                frame->key_frame = 0;
                // The shown duration for this picture, taken by reencodedPacket when its packet
                // comes out.
                durations_.push_back(shownDuration(want));
                // Progress moves forward as pictures go into the encoder, before their packets
                // come out.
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
            // Once the decoder has been flushed, EAGAIN means it holds nothing more, so the part
            // ends here; damaged data just means trying the next picture.
            if (decoderFlushed_) {
                if (rc == AVERROR_INVALIDDATA) continue;
                framesSent_ = part.framePts.size();
                return true;
            }
            ff::Packet pkt(av_packet_alloc());
            // At the end of the file the decoder is flushed with a null packet so it gives up the
            // pictures it still holds.
            rc = av_read_frame(piece().in.get(), pkt.get());
            if (rc == AVERROR_EOF) {
                decoderFlushed_ = true;
                rc = avcodec_send_packet(dec_.get(), nullptr);
            } else if (rc < 0) {
                if (!stop_.stopRequested()) error = codecError("cannot read the source", rc);
                return false;
            } else {
                // Packets of other streams are skipped, going back to asking the decoder for a
                // picture.
                if (pkt->stream_index != piece().index) continue;
                rc = avcodec_send_packet(dec_.get(), pkt.get());
                // A packet the decoder rejects as invalid is left out and reading goes on.
                if (rc == AVERROR_INVALIDDATA) continue;
            }
            if (rc < 0 && rc != AVERROR_EOF) {
                error = codecError("cannot decode the source's pictures", rc);
                return false;
            }
        }
    }

    // The next copied packet, unchanged but for its times.
    bool copiedPacket(AVPacket* packet, std::optional<BLError>& error) {
        // On the first call for a piece the copier seeks to the first copied packet's dts, matches
        // it by its exact pts and dts, and then yields copyEnd - copyBegin packets.
        const Plan& plan = piece().plan;
        if (!copySeeked_) {
            copySeeked_ = true;
            const ScannedPacket& first = plan.packets[plan.copyBegin];
            CopyRange range;
            range.seekTo = first.dts;
            range.exactPts = first.pts;
            range.exactDts = first.dts;
            range.count = plan.copyEnd - plan.copyBegin;
            range.endedEarly = "the source ended before its last picture";
            copier_.start(piece().in.get(), piece().index, stop_, std::move(range));
        }
        if (!copier_.next(packet, error)) return false;
        // copied() counts the packets yielded so far, so this is the scanned packet the new one
        // stands for.
        const ScannedPacket& want = plan.packets[plan.copyBegin + copier_.copied() - 1];
        // Only the piece's first copied packet gets the source's parameter sets, and only after a
        // re-encoded part or a change of piece.
        if (copier_.copied() == 1 && afterReencode_ && !prependSourceSetup(packet, error))
            return false;
        // Rebased to the range's start, the same origin the re-encoded frames' pts use;
        // finishPacket then adds the piece's offset.
        packet->pts -= plan.start;
        packet->dts -= plan.start;
        // The scanned duration, cut off at the range's end, not the container's own.
        packet->duration = shownDuration(want.pts);
        return true;
    }

    // The source's own parameter sets ahead of its first copied picture, in
    // place of the re-encoded part's.
    bool prependSourceSetup(AVPacket* packet, std::optional<BLError>& error) {
        // Each parameter set is written as a length-prefixed unit ahead of the original sample,
        // and the packet's times and flags are carried over.
        std::vector<uint8_t> data;
        for (const auto& ps : piece().setup.parameterSets)
            nal::appendUnit(data, ps.data(), ps.size(), piece().setup.lengthSize);
        data.insert(data.end(), packet->data, packet->data + packet->size);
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

    StopToken stop_;
    std::vector<Piece> pieces_;
    size_t current_ = 0;
    AVRational outTb_{1, 1};
    // The largest copied decode delay, in the output's time base; re-encoded packets get dts = pts
    // - maxDelay_.
    int64_t maxDelay_ = 0;
    AVStream* stream_ = nullptr;
    Phase phase_ = Phase::Head;

    ff::CodecContext enc_;
    ff::CodecContext dec_;
    // False until reencodedPacket has opened the coders and seeked for the current part.
    bool partStarted_ = false;
    // Index into the current part's framePts of the next picture to send.
    size_t framesSent_ = 0;
    bool encoderFlushed_ = false;
    bool decoderFlushed_ = false;
    // Shown durations of pictures sent to the encoder whose packets have not yet come out, oldest
    // first.
    std::deque<int64_t> durations_;

    PacketCopier copier_;
    bool copySeeked_ = false;
    bool afterReencode_ = false;
    // Starts at the lowest value so the first packet keeps its own dts.
    int64_t lastDts_ = std::numeric_limits<int64_t>::min();
    double position_ = 0;
};

// A file's share of the output before it is opened.
struct PieceSource {
    const FileAsset* file = nullptr;
    AssetTrack track;
    TimeRange range;                   // on the file's timeline
    // Measured from the job range's start: zero for a single file.
    MediaTime at = MediaTime::zero();  // where it starts in the output
};

}  // namespace

// Returns a choice holding the stream, or none and a route naming why every picture is re-encoded.
// `error` is set only on a stop or when init fails for a reason other than the encoder. Cheap
// checks come first, then each file is opened and scanned, then the stream is built.
SmartCutChoice makeSmartCutStream(const StreamSetup& setup, std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    SmartCutChoice choice;
    // Drops any stream made so far and moves the choice out with the reason.
    auto fallBack = [&](const std::string& why) {
        choice.stream.reset();
        choice.route = "re-encoding every picture: " + why;
        return std::move(choice);
    };
    if (job.composition) return fallBack("the pictures are processed");
    if (job.preset != ExportPreset::HighestQuality)
        return fallBack("this preset makes its own pictures");

    std::vector<PieceSource> sources;
    if (auto* file = dynamic_cast<const FileAsset*>(job.asset.get())) {
        const auto tracks = file->tracksWithMediaType(MediaType::Video);
        // Exactly one picture track is needed.
        if (tracks.size() != 1) return fallBack("the source has more than one picture track");
        // A single file gives one piece: the whole range, at output time zero.
        sources.push_back({file, tracks.front(), job.range, MediaTime::zero()});
    } else if (auto* joined = dynamic_cast<const Composition*>(job.asset.get())) {
        const CompositionTrack* video = nullptr;
        for (const auto& t : joined->compositionTracks()) {
            if (t->mediaType() != MediaType::Video) continue;
            if (video) return fallBack("the movie has more than one picture track");
            video = t.get();
        }
        if (!video) return fallBack("the movie has no pictures");
        const MediaTime rangeEnd = job.range.end();
        // Each segment is clipped to the range. Segment target 10 to 20 s and range 15 to 30 s
        // give 15 to 20 s, starting 5 s into the segment's source and at 0 s in the output.
        for (const CompositionSegment& seg : video->segments()) {
            const MediaTime from = std::max(seg.target.start, job.range.start);
            const MediaTime to = std::min(seg.target.end(), rangeEnd);
            if (to <= from) continue;
            if (seg.isEmpty()) return fallBack("the movie has stretches without pictures");
            // Only segments that play at their source's speed can be copied.
            if (seg.sourceRange.duration != seg.target.duration)
                return fallBack("a part plays at another speed");
            auto* file = dynamic_cast<const FileAsset*>(seg.source.get());
            if (!file) return fallBack("a part is not a movie file");
            const AssetTrack* track = nullptr;
            for (const AssetTrack& t : file->trackList())
                if (t.trackID == seg.sourceTrackID) track = &t;
            if (!track) return fallBack("a part's pictures cannot be found");
            const MediaTime sourceFrom = seg.sourceRange.start + (from - seg.target.start);
            sources.push_back({file, *track,
                               TimeRange::fromStartEnd(sourceFrom, sourceFrom + (to - from)),
                               from - job.range.start});
        }
        if (sources.empty()) return fallBack("the selection has no pictures");
    } else {
        return fallBack("the movie is not made of files");
    }

    // Every piece must share the first piece's codec.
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
    // avformat_query_codec gives 1 only when the output format can hold the codec.
    if (avformat_query_codec(setup.output->oformat, codecId, FF_COMPLIANCE_NORMAL) != 1)
        return fallBack("this file type cannot hold " + codecName + " pictures");

    std::vector<Piece> pieces;
    double copiedSeconds = 0;
    for (const PieceSource& source : sources) {
        Piece piece;
        double copied = 0;
        if (auto why = planPiece(*source.file, source.track, codecId, source.range, setup.stop,
                                 piece, copied)) {
            // An empty reason from planPiece means a stop was asked for.
            if (why->empty()) {
                error = BLError::stopped();
                return choice;
            }
            return fallBack(*why);
        }
        if (!pieces.empty()) {
            const AVCodecParameters* a = pieces.front().src->codecpar;
            const AVCodecParameters* b = piece.src->codecpar;
            // Each piece is compared with the first, whose parameters the output stream copies.
            if (a->width != b->width || a->height != b->height || a->format != b->format)
                return fallBack("the parts' pictures differ in size or format");
            // One sample entry describes every sample's NAL length field.
            if (piece.setup.lengthSize != pieces.front().setup.lengthSize)
                return fallBack("the parts store their pictures differently");
        }
        copiedSeconds += copied;
        pieces.push_back(std::move(piece));
    }
    // The same time base init gives the output stream.
    const AVRational outTb = pieces.front().src->time_base;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        piece.offset = toStreamTicks(sources[i].at, outTb);
        // Only a piece with a copied run gets a delay; the others stay at 0.
        if (piece.plan.copyBegin < piece.plan.copyEnd)
            piece.delay = av_rescale_q(piece.plan.delay, piece.src->time_base, outTb);
    }
    // What is not copied is re-encoded: a 10 s range with 8.4 s copied gives 1.6 s, never below
    // zero.
    const double reencodedSeconds = std::max(0.0, job.range.duration.seconds() - copiedSeconds);

    auto stream = std::make_unique<SmartCutStream>();
    std::optional<BLError> initError;
    bool encoderFailed = false;
    // Building the stream opens an encoder when the first piece has a re-encoded part, so a source
    // the encoder cannot match still falls back here.
    if (!stream->init(setup, std::move(pieces), encoderFailed, initError)) {
        if (setup.stop.stopRequested()) {
            error = BLError::stopped();
            return choice;
        }
        if (encoderFailed) return fallBack("the source's pictures cannot be encoded alike");
        error = initError;
        return choice;
    }
    choice.stream = std::move(stream);
    // With nothing copied every picture is re-encoded, though by the fast path's seams.
    if (copiedSeconds > 0)
        choice.route = "fast cut: copying " + secondsText(copiedSeconds) + " s, re-encoding " +
                       secondsText(reencodedSeconds) + " s at the ends";
    else
        choice.route = "fast cut: re-encoding all " + secondsText(reencodedSeconds) +
                       " s: no clean keyframe inside the range";
    return choice;
}

}  // namespace brindle
