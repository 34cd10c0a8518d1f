#include "SmartCutStream.h"

#include "Composition.h"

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
constexpr const char* kX265Params = "crf=18:bframes=0:log-level=error";
constexpr const char* kX265Preset = "fast";

// One coded picture of the source, in decode order.
struct ScannedPacket {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;    // the container marks it as a keyframe
    bool clean = false;  // an IDR (H.264) or an IRAP picture (HEVC)
    bool shown = true;   // not dropped by the container's edit list
    bool wellFormed = true;  // its NAL units fill the sample exactly, with sound headers
};

// The parameter sets and the NAL length size held in an avcC or hvcC record.
struct CodecSetup {
    int lengthSize = 4;
    std::vector<std::vector<uint8_t>> parameterSets;
};

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// False when the extradata is not a configuration record (an Annex B stream).
bool parseCodecSetup(AVCodecID codec, const uint8_t* data, int size, CodecSetup& setup) {
    if (!data || size < 7 || data[0] != 1) return false;
    const uint8_t* end = data + size;
    auto take = [&](const uint8_t*& p) {
        if (end - p < 2) return false;
        const int len = read16(p);
        p += 2;
        if (end - p < len) return false;
        setup.parameterSets.emplace_back(p, p + len);
        p += len;
        return true;
    };
    if (codec == AV_CODEC_ID_H264) {
        setup.lengthSize = (data[4] & 3) + 1;
        const uint8_t* p = data + 5;
        const int sps = *p++ & 0x1f;
        for (int i = 0; i < sps; ++i)
            if (!take(p)) return false;
        if (p >= end) return false;
        const int pps = *p++;
        for (int i = 0; i < pps; ++i)
            if (!take(p)) return false;
        return true;
    }
    if (size < 23) return false;
    setup.lengthSize = (data[21] & 3) + 1;
    const uint8_t* p = data + 23;
    const int arrays = data[22];
    for (int a = 0; a < arrays; ++a) {
        if (end - p < 3) return false;
        const int count = read16(p + 1);
        p += 3;
        for (int i = 0; i < count; ++i)
            if (!take(p)) return false;
    }
    return true;
}

void appendNal(std::vector<uint8_t>& out, const uint8_t* nal, size_t size, int lengthSize) {
    for (int i = lengthSize - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), nal, nal + size);
}

// Annex B (start codes) to length-prefixed NAL units, as the source's samples are.
std::vector<uint8_t> annexBToLengthPrefixed(const uint8_t* data, size_t size, int lengthSize) {
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    auto startCodeAt = [&](size_t i) {
        return i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
    };
    size_t i = 0;
    while (i < size && !startCodeAt(i)) ++i;
    while (i < size) {
        const size_t begin = i + 3;
        size_t next = begin;
        while (next < size && !startCodeAt(next)) ++next;
        size_t last = next;
        while (last > begin && data[last - 1] == 0) --last;  // the next start code's zero
        if (last > begin) appendNal(out, data + begin, last - begin, lengthSize);
        i = next;
    }
    return out;
}

// Whether a keyframe's sample holds a picture that decoding can start at
// without anything before it.
bool isCleanPicture(AVCodecID codec, const uint8_t* data, int size, int lengthSize) {
    int p = 0;
    while (p + lengthSize < size) {
        size_t len = 0;
        for (int i = 0; i < lengthSize; ++i) len = len << 8 | data[p + i];
        p += lengthSize;
        if (len == 0 || len > static_cast<size_t>(size - p)) return false;
        if (codec == AV_CODEC_ID_H264) {
            const int type = data[p] & 0x1f;
            if (type == 5) return true;
            if (type == 1) return false;
        } else {
            const int type = (data[p] >> 1) & 0x3f;
            // BLA, IDR or CRA; leading pictures after it are ruled out by their times.
            if (type >= 16 && type <= 21) return true;
            if (type < 16) return false;
        }
        p += static_cast<int>(len);
    }
    return false;
}

// Whether a sample is a well-formed run of NAL units: every length inside the
// sample, the lengths filling it exactly, and every unit's header sound. Damage
// in a file (noise, a lost block) breaks this at once for whole pictures; it is
// checked for the pictures about to be copied, as copying would carry the
// damage into the new file where the full re-encode conceals it. Decoding them
// instead would cost as much as the rest of the cut together.
bool isWellFormed(AVCodecID codec, const uint8_t* data, int size, int lengthSize) {
    int p = 0;
    if (size <= lengthSize) return false;
    while (p < size) {
        if (size - p <= lengthSize) return false;
        size_t len = 0;
        for (int i = 0; i < lengthSize; ++i) len = len << 8 | data[p + i];
        p += lengthSize;
        if (len == 0 || len > static_cast<size_t>(size - p)) return false;
        const uint8_t h = data[p];
        if (h & 0x80) return false;  // forbidden_zero_bit
        if (codec == AV_CODEC_ID_H264) {
            const int type = h & 0x1f;
            const int refIdc = (h >> 5) & 3;
            // 0 and 24..31 never appear in a stored picture; an IDR or a
            // parameter set is always a reference.
            if (type == 0 || type >= 24) return false;
            if ((type == 5 || type == 7 || type == 8) && refIdc == 0) return false;
        } else {
            if (len < 2) return false;
            const int layer = ((h & 1) << 5) | (data[p + 1] >> 3);
            const int temporalPlus1 = data[p + 1] & 7;
            const int type = (h >> 1) & 0x3f;
            if (layer != 0 || temporalPlus1 == 0) return false;
            if (type >= 48) return false;  // unspecified: never in a stored picture
        }
        p += static_cast<int>(len);
    }
    return p == size;
}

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

// A run of pictures decoded from the source and encoded again by an encoder
// of its own, which starts with an IDR and makes no B-frames.
struct ReencodedPart {
    std::vector<int64_t> framePts;  // source pts of the pictures it shows, in order
    int64_t seekDts = 0;            // the keyframe decoding starts at
};

struct Plan {
    std::vector<ScannedPacket> packets;  // decode order
    std::optional<ReencodedPart> head;
    size_t copyBegin = 0, copyEnd = 0;  // decode-order indices; empty when equal
    std::optional<ReencodedPart> tail;
    int64_t start = 0;                     // the range's start, in the stream's time base
    int64_t end = 0;                       // its end
    int64_t delay = 0;                     // the copied pictures' decode delay (pts - dts)
    int64_t lastShownPts = 0;              // the last picture the range keeps
    std::map<int64_t, int64_t> durations;  // source pts -> how long it shows
};

// One source file's share of the output: its run of pictures and where it goes.
struct Piece {
    ff::FormatInput in;
    int index = -1;
    const AVStream* src = nullptr;
    CodecSetup setup;
    Plan plan;
    int64_t offset = 0;  // where it starts in the output, in the output's time base
    int64_t delay = 0;   // its copied pictures' decode delay, in the output's time base
};

class SmartCutStream final : public OutputStream {
  public:
    // False with `encoderFailed` when the source's pictures cannot be encoded
    // alike (nothing is added to the output then).
    bool init(const StreamSetup& setup, std::vector<Piece> pieces, bool& encoderFailed,
              std::optional<BLError>& error) {
        stop_ = setup.stop;
        pieces_ = std::move(pieces);
        startPiece();
        // Open the first part's encoder now: a source the encoder cannot
        // match goes to the full re-encode before anything is written.
        if ((piece().plan.head || piece().plan.tail) && !openEncoder(enc_, error)) {
            encoderFailed = true;
            return false;
        }
        const AVStream* first = piece().src;
        stream_ = avformat_new_stream(setup.output, nullptr);
        int rc = 0;
        if (!stream_ || (rc = avcodec_parameters_copy(stream_->codecpar, first->codecpar)) < 0) {
            error = codecError("cannot add a stream to the output", rc);
            return false;
        }
        // Parameter sets travel in the samples where the re-encoded parts
        // change them, which these sample entries allow.
        const AVCodecID id = first->codecpar->codec_id;
        const uint32_t inBand =
            id == AV_CODEC_ID_H264 ? MKTAG('a', 'v', 'c', '3') : MKTAG('h', 'e', 'v', '1');
        const auto* tags = setup.output->oformat->codec_tag;
        stream_->codecpar->codec_tag = tags && av_codec_get_id(tags, inBand) == id ? inBand : 0;
        outTb_ = first->time_base;
        stream_->time_base = outTb_;
        stream_->avg_frame_rate = first->avg_frame_rate;
        stream_->sample_aspect_ratio = first->sample_aspect_ratio;
        // One decode delay for the whole file: the largest of the copied runs'.
        for (const Piece& p : pieces_) maxDelay_ = std::max(maxDelay_, p.delay);
        return true;
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        for (;;) {
            if (stop_.stopRequested()) return false;
            switch (phase_) {
                case Phase::Head:
                    if (reencodedPacket(*piece().plan.head, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Copy;
                    afterReencode_ = true;
                    resetPart();
                    break;
                case Phase::Copy:
                    if (piece().plan.copyBegin < piece().plan.copyEnd) {
                        if (copiedPacket(packet, error)) return finishPacket(packet, true);
                        if (error) return false;
                    }
                    phase_ = piece().plan.tail ? Phase::Tail : Phase::Done;
                    break;
                case Phase::Tail:
                    if (piece().plan.tail && reencodedPacket(*piece().plan.tail, packet, error))
                        return finishPacket(packet, false);
                    if (error) return false;
                    phase_ = Phase::Done;
                    break;
                case Phase::Done:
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

    Piece& piece() { return pieces_[current_]; }
    const Piece& piece() const { return pieces_[current_]; }

    void startPiece() {
        resetPart();
        copySeeked_ = false;
        copyStarted_ = false;
        const Plan& plan = piece().plan;
        phase_ = plan.head                       ? Phase::Head
                 : plan.copyBegin < plan.copyEnd ? Phase::Copy
                                                 : Phase::Tail;
    }

    // A packet timed from its piece's start in the source's time base, onto
    // the output's timeline. Every picture is decoded with one delay, so dts
    // keeps rising across the seams.
    bool finishPacket(AVPacket* packet, bool copied) {
        const Piece& p = piece();
        const AVRational tb = p.src->time_base;
        const int64_t pts = av_rescale_q(packet->pts, tb, outTb_) + p.offset;
        int64_t dts = copied
                          ? av_rescale_q(packet->dts, tb, outTb_) + p.offset - (maxDelay_ - p.delay)
                          : pts - maxDelay_;
        dts = std::min(dts, pts);
        if (dts <= lastDts_) dts = lastDts_ + 1;
        lastDts_ = dts;
        packet->pts = pts;
        packet->dts = dts;
        packet->duration = std::max<int64_t>(1, av_rescale_q(packet->duration, tb, outTb_));
        position_ = std::max(position_, (pts + packet->duration) * av_q2d(outTb_));
        av_packet_rescale_ts(packet, outTb_, stream_->time_base);
        packet->stream_index = stream_->index;
        packet->pos = -1;
        return true;
    }

    // How long a source picture shows in the output: cut off at the range's end.
    int64_t shownDuration(int64_t pts) const {
        auto it = piece().plan.durations.find(pts);
        int64_t d = it == piece().plan.durations.end() ? 1 : it->second;
        if (pts >= piece().plan.lastShownPts) d = std::max<int64_t>(1, piece().plan.end - pts);
        return d;
    }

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
        enc->time_base = piece().src->time_base;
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
        framesSent_ = 0;
        encoderFlushed_ = false;
        decoderFlushed_ = false;
        durations_.clear();
    }

    // The next packet of a re-encoded part; false at its end.
    bool reencodedPacket(const ReencodedPart& part, AVPacket* packet,
                         std::optional<BLError>& error) {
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
            int rc = avcodec_receive_packet(enc_.get(), packet);
            if (rc == 0) {
                std::vector<uint8_t> data =
                    annexBToLengthPrefixed(packet->data, packet->size, piece().setup.lengthSize);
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
                packet->pts = pts;
                packet->dts = pts;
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
            ff::Packet pkt(av_packet_alloc());
            rc = av_read_frame(piece().in.get(), pkt.get());
            if (rc == AVERROR_EOF) {
                decoderFlushed_ = true;
                rc = avcodec_send_packet(dec_.get(), nullptr);
            } else if (rc < 0) {
                if (!stop_.stopRequested()) error = codecError("cannot read the source", rc);
                return false;
            } else {
                if (pkt->stream_index != piece().index) continue;
                rc = avcodec_send_packet(dec_.get(), pkt.get());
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
        if (!copySeeked_) {
            copySeeked_ = true;
            copyNext_ = piece().plan.copyBegin;
            const int rc = av_seek_frame(piece().in.get(), piece().index,
                                         piece().plan.packets[copyNext_].dts, AVSEEK_FLAG_BACKWARD);
            if (rc < 0) {
                error = codecError("cannot seek in the source", rc);
                return false;
            }
            copyStarted_ = false;
        }
        if (copyNext_ >= piece().plan.copyEnd) return false;
        for (;;) {
            if (stop_.stopRequested()) return false;
            const int rc = av_read_frame(piece().in.get(), packet);
            if (rc == AVERROR_EOF) {
                error = BLError::operationFailed("the source ended before its last picture");
                return false;
            }
            if (rc < 0) {
                if (!stop_.stopRequested()) error = codecError("cannot read the source", rc);
                return false;
            }
            if (packet->stream_index != piece().index) {
                av_packet_unref(packet);
                continue;
            }
            const ScannedPacket& want = piece().plan.packets[copyNext_];
            if (!copyStarted_) {
                // Skip to the first copied keyframe.
                if (packet->dts != want.dts || packet->pts != want.pts) {
                    av_packet_unref(packet);
                    continue;
                }
                copyStarted_ = true;
                if (afterReencode_ && !prependSourceSetup(packet, error)) return false;
            }
            ++copyNext_;
            packet->pts -= piece().plan.start;
            packet->dts -= piece().plan.start;
            packet->duration = shownDuration(want.pts);
            return true;
        }
    }

    // The source's own parameter sets ahead of its first copied picture, in
    // place of the re-encoded part's.
    bool prependSourceSetup(AVPacket* packet, std::optional<BLError>& error) {
        std::vector<uint8_t> data;
        for (const auto& ps : piece().setup.parameterSets)
            appendNal(data, ps.data(), ps.size(), piece().setup.lengthSize);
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
    int64_t maxDelay_ = 0;
    AVStream* stream_ = nullptr;
    Phase phase_ = Phase::Head;

    ff::CodecContext enc_;
    ff::CodecContext dec_;
    bool partStarted_ = false;
    size_t framesSent_ = 0;
    bool encoderFlushed_ = false;
    bool decoderFlushed_ = false;
    std::deque<int64_t> durations_;

    size_t copyNext_ = 0;
    bool copySeeked_ = false;
    bool copyStarted_ = false;
    bool afterReencode_ = false;
    int64_t lastDts_ = std::numeric_limits<int64_t>::min();
    double position_ = 0;
};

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
                                     const StopToken& stop, Piece& piece, double& copiedSeconds) {
    auto reason = [](std::string why) { return std::optional<std::string>(std::move(why)); };
    ff::FormatInput in;
    std::string failed;
    int rc = ff::openStreamReader(file.path(), track.streamIndex, stop, in, failed);
    if (rc < 0) {
        if (stop.stopRequested()) return std::string();
        return "the source cannot be read (" + failed + ")";
    }
    const AVStream* src = in->streams[track.streamIndex];
    CodecSetup codecSetup;
    if (!parseCodecSetup(codecId, src->codecpar->extradata, src->codecpar->extradata_size,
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
                p.clean = isCleanPicture(codecId, pkt->data, pkt->size, codecSetup.lengthSize);
            p.wellFormed = isWellFormed(codecId, pkt->data, pkt->size, codecSetup.lengthSize) &&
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

// A file's share of the output before it is opened.
struct PieceSource {
    const FileAsset* file = nullptr;
    AssetTrack track;
    TimeRange range;                   // on the file's timeline
    MediaTime at = MediaTime::zero();  // where it starts in the output
};

}  // namespace

SmartCutChoice makeSmartCutStream(const StreamSetup& setup, std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    SmartCutChoice choice;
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
        if (tracks.size() != 1) return fallBack("the source has more than one picture track");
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
        for (const CompositionSegment& seg : video->segments()) {
            const MediaTime from = std::max(seg.target.start, job.range.start);
            const MediaTime to = std::min(seg.target.end(), rangeEnd);
            if (to <= from) continue;
            if (seg.isEmpty()) return fallBack("the movie has stretches without pictures");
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
    double copiedSeconds = 0;
    for (const PieceSource& source : sources) {
        Piece piece;
        double copied = 0;
        if (auto why = planPiece(*source.file, source.track, codecId, source.range, setup.stop,
                                 piece, copied)) {
            if (why->empty()) {
                error = BLError::stopped();
                return choice;
            }
            return fallBack(*why);
        }
        if (!pieces.empty()) {
            const AVCodecParameters* a = pieces.front().src->codecpar;
            const AVCodecParameters* b = piece.src->codecpar;
            if (a->width != b->width || a->height != b->height || a->format != b->format)
                return fallBack("the parts' pictures differ in size or format");
            // One sample entry describes every sample's NAL length field.
            if (piece.setup.lengthSize != pieces.front().setup.lengthSize)
                return fallBack("the parts store their pictures differently");
        }
        copiedSeconds += copied;
        pieces.push_back(std::move(piece));
    }
    const AVRational outTb = pieces.front().src->time_base;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        piece.offset = toStreamTicks(sources[i].at, outTb);
        if (piece.plan.copyBegin < piece.plan.copyEnd)
            piece.delay = av_rescale_q(piece.plan.delay, piece.src->time_base, outTb);
    }
    const double reencodedSeconds = std::max(0.0, job.range.duration.seconds() - copiedSeconds);

    auto stream = std::make_unique<SmartCutStream>();
    std::optional<BLError> initError;
    bool encoderFailed = false;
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
    if (copiedSeconds > 0)
        choice.route = "fast cut: copying " + secondsText(copiedSeconds) + " s, re-encoding " +
                       secondsText(reencodedSeconds) + " s at the ends";
    else
        choice.route = "fast cut: re-encoding all " + secondsText(reencodedSeconds) +
                       " s: no clean keyframe inside the range";
    return choice;
}


namespace {

// The source's AAC packets over the range; see makeSoundCutStream.
class SoundCutStream final : public OutputStream {
  public:
    bool init(const StreamSetup& setup, const FileAsset& file, const AssetTrack& track,
              std::optional<BLError>& error) {
        stop_ = setup.stop;
        index_ = track.streamIndex;
        std::string failed;
        int rc = ff::openStreamReader(file.path(), index_, setup.stop, in_, failed);
        if (rc < 0) return false;  // the encoder route says what is wrong
        const AVStream* src = in_->streams[index_];
        tb_ = src->time_base;
        start_ = toStreamTicks(setup.job.range.start + file.timelineOrigin(), tb_);
        end_ = toStreamTicks(setup.job.range.end() + file.timelineOrigin(), tb_);
        if (end_ <= start_) return false;
        // The packet the range starts in, and the one before it: read from a
        // few packets ahead of the start.
        const int rate = src->codecpar->sample_rate > 0 ? src->codecpar->sample_rate : 48000;
        const int64_t margin = av_rescale_q(4 * 2048, AVRational{1, rate}, tb_);
        if (av_seek_frame(in_.get(), index_, start_ - margin, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(in_.get(), index_, INT64_MIN / 2, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        int64_t prev = AV_NOPTS_VALUE, first = AV_NOPTS_VALUE;
        ff::Packet pkt(av_packet_alloc());
        while (first == AV_NOPTS_VALUE) {
            if (stop_.stopRequested()) return false;
            rc = av_read_frame(in_.get(), pkt.get());
            if (rc < 0) return false;
            const bool ours = pkt->stream_index == index_;
            const int64_t pts = pkt->pts, duration = pkt->duration;
            av_packet_unref(pkt.get());
            if (!ours) continue;
            if (pts == AV_NOPTS_VALUE || duration <= 0) return false;
            if (pts + duration > start_)
                first = pts;
            else
                prev = pts;
        }
        // A packet before it was read unless the range starts in the file's first.
        if (first == AV_NOPTS_VALUE) return false;
        from_ = prev != AV_NOPTS_VALUE ? prev : first;
        if (av_seek_frame(in_.get(), index_, from_, AVSEEK_FLAG_BACKWARD) < 0) return false;

        stream_ = avformat_new_stream(setup.output, nullptr);
        if (!stream_ || (rc = avcodec_parameters_copy(stream_->codecpar, src->codecpar)) < 0) {
            error = BLError::operationFailed("cannot add a stream to the output");
            return false;
        }
        stream_->codecpar->codec_tag = 0;
        stream_->time_base = tb_;
        return true;
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        for (;;) {
            if (done_) return false;
            const int rc = av_read_frame(in_.get(), packet);
            if (rc == AVERROR_EOF) return false;
            if (rc < 0) {
                if (!stop_.stopRequested())
                    error = BLError::operationFailed("cannot read the source's sound: " +
                                                     ff::errorText(rc));
                return false;
            }
            if (packet->stream_index != index_ || packet->pts == AV_NOPTS_VALUE ||
                packet->pts < from_) {
                av_packet_unref(packet);
                continue;
            }
            if (packet->pts >= end_) {
                av_packet_unref(packet);
                return false;
            }
            // The last packet plays only up to the range's end: its shorter
            // length ends the edit list there.
            if (packet->pts + packet->duration >= end_) {
                packet->duration = end_ - packet->pts;
                done_ = true;
            }
            packet->pts -= start_;
            packet->dts = packet->pts;
            packet->flags &= ~AV_PKT_FLAG_DISCARD;
            av_packet_free_side_data(packet);
            position_ = (packet->pts + packet->duration) * av_q2d(tb_);
            av_packet_rescale_ts(packet, tb_, stream_->time_base);
            packet->stream_index = stream_->index;
            packet->pos = -1;
            return true;
        }
    }

    double positionSeconds() const override { return position_; }

  private:
    StopToken stop_;
    ff::FormatInput in_;
    int index_ = -1;
    AVStream* stream_ = nullptr;
    AVRational tb_{1, 1};
    int64_t start_ = 0, end_ = 0, from_ = 0;
    bool done_ = false;
    double position_ = 0;
};

}  // namespace

std::unique_ptr<OutputStream> makeSoundCutStream(const StreamSetup& setup,
                                                 std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    if (!job.fastCut || job.audioFormat || setup.pcm) return nullptr;
    // An edit list is what leaves the extra samples out; the QuickTime family keeps one.
    const std::string muxer = setup.output->oformat->name;
    if (muxer != "mov" && muxer != "mp4" && muxer != "ipod") return nullptr;
    auto* file = dynamic_cast<const FileAsset*>(job.asset.get());
    if (!file) return nullptr;
    const auto tracks = file->tracksWithMediaType(MediaType::Audio);
    if (tracks.size() != 1 || tracks.front().codec != "aac") return nullptr;
    auto stream = std::make_unique<SoundCutStream>();
    if (!stream->init(setup, *file, tracks.front(), error)) return nullptr;
    return stream;
}

}  // namespace brindle
