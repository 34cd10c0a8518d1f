#include "PictureDecoder.h"

namespace brindle {

namespace {

// Unreadable packets in a row before the rest of a stream is given up on, so
// that a damaged file ends early instead of spinning.
constexpr int kMaxReadErrorsInARow = 64;
constexpr AVRational kFallbackFrameRate{30, 1};
// As many as the library picks (cores + 1), as the ffmpeg tool does.
constexpr int kDecoderThreads = 0;

bool isUsableRate(AVRational r) {
    return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000;
}

}  // namespace

std::optional<BLError> PictureDecoder::open(const TimelinePiece& piece, const StopToken& stop) {
    // The reader goes before the relay its callback points at.
    decoder_.reset();
    format_.reset();
    *this = PictureDecoder();
    path_ = piece.file->path();
    file_ = piece.file.get();
    streamIndex_ = piece.streamIndex;
    origin_ = piece.file->timelineOrigin();
    relay_->follow(stop);

    std::string failed;
    int rc = ff::openStreamReader(path_, streamIndex_, relay_.get(), format_, failed);
    if (rc < 0) return ff::mediaError(path_, failed, rc);
    stream_ = format_->streams[streamIndex_];

    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!codec) return ff::mediaError(path_, "no decoder for the picture");
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return ff::mediaError(path_, "cannot allocate a decoder", AVERROR(ENOMEM));
    rc = avcodec_parameters_to_context(decoder_.get(), stream_->codecpar);
    if (rc < 0) return ff::mediaError(path_, "cannot set the decoder up", rc);
    decoder_->pkt_timebase = stream_->time_base;
    decoder_->thread_count = kDecoderThreads;
    rc = avcodec_open2(decoder_.get(), codec, nullptr);
    if (rc < 0) return ff::mediaError(path_, "cannot open the decoder", rc);
    packet_.reset(av_packet_alloc());
    if (!packet_) return ff::mediaError(path_, "cannot allocate a packet", AVERROR(ENOMEM));
    return std::nullopt;
}

AVRational PictureDecoder::frameRate() const {
    if (isUsableRate(stream_->avg_frame_rate)) return stream_->avg_frame_rate;
    if (isUsableRate(stream_->r_frame_rate)) return stream_->r_frame_rate;
    return kFallbackFrameRate;
}

std::optional<BLError> PictureDecoder::seek(const MediaTime& assetTime) {
    const int64_t ts = ff::floorToStreamTimestamp(assetTime + origin_, stream_->time_base);
    const int rc = av_seek_frame(format_.get(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return ff::mediaError(path_, "cannot seek to " + assetTime.toString(), rc);
    avcodec_flush_buffers(decoder_.get());
    inputEnded_ = false;
    ended_ = false;
    startedAt_ = assetTime;
    return std::nullopt;
}

PictureDecoder::Status PictureDecoder::receive(AVFrame* frame, std::optional<BLError>& error,
                                               const MediaTime& skipBefore) {
    const int64_t skipTs = skipBefore.isNumeric() ? ff::floorToStreamTimestamp(skipBefore + origin_,
                                                                               stream_->time_base)
                                                  : AV_NOPTS_VALUE;
    int readErrorsInARow = 0;
    for (;;) {
        if (cancelled()) return Status::Cancelled;
        int rc = avcodec_receive_frame(decoder_.get(), frame);
        if (rc == 0) return Status::Frame;
        if (rc == AVERROR_EOF) {
            ended_ = true;
            return Status::End;
        }
        // A picture the decoder could not rebuild: go on with the next one.
        if (rc == AVERROR_INVALIDDATA) continue;
        if (rc != AVERROR(EAGAIN)) {
            error = ff::mediaError(path_, "cannot decode the picture", rc);
            return Status::Failed;
        }
        if (inputEnded_) {
            // A drained decoder that still asks for input has nothing more to give.
            ended_ = true;
            return Status::End;
        }

        rc = av_read_frame(format_.get(), packet_.get());
        if (rc < 0) {
            if (cancelled()) return Status::Cancelled;
            const bool atEnd = rc == AVERROR_EOF || (format_->pb && avio_feof(format_->pb));
            if (!atEnd && rc == AVERROR_INVALIDDATA && ++readErrorsInARow < kMaxReadErrorsInARow)
                continue;
            if (!atEnd && rc != AVERROR_INVALIDDATA) {
                error = ff::mediaError(path_, "cannot read the file", rc);
                return Status::Failed;
            }
            // The end of the data (or of what is left of a cut-off file):
            // a null packet makes the decoder give out the frames it holds.
            inputEnded_ = true;
            rc = avcodec_send_packet(decoder_.get(), nullptr);
            if (rc < 0 && rc != AVERROR_EOF) {
                error = ff::mediaError(path_, "cannot drain the decoder", rc);
                return Status::Failed;
            }
            continue;
        }
        readErrorsInARow = 0;
        if (packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_.get());
            continue;
        }
        // A picture followed by another that is still before the wanted
        // time is never shown; its successor's start is taken from its
        // duration, with one more picture of margin for uneven rates.
        const bool unshown = skipTs != AV_NOPTS_VALUE && packet_->pts != AV_NOPTS_VALUE &&
                             packet_->duration > 0 &&
                             packet_->pts + 2 * packet_->duration <= skipTs;
        decoder_->skip_frame = unshown ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        // A damaged packet is skipped; the pictures after it still decode.
        if (rc < 0 && rc != AVERROR_INVALIDDATA) {
            error = ff::mediaError(path_, "cannot decode the picture", rc);
            return Status::Failed;
        }
    }
}

MediaTime PictureDecoder::frameTime(const AVFrame* frame) {
    const AVRational tb = stream_->time_base;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        lastTime_ = ff::streamTime(frame->best_effort_timestamp, tb) - origin_;
    } else {
        // No timestamp at all: one frame after the previous one.
        const AVRational rate = frameRate();
        const MediaTime step(rate.den, rate.num);
        lastTime_ = lastTime_.isNumeric() ? lastTime_ + step : startedAt_;
    }
    return lastTime_;
}

std::optional<MediaTime> PictureDecoder::keyFrameAtOrBefore(const MediaTime& assetTime) const {
    const int64_t ts = ff::floorToStreamTimestamp(assetTime + origin_, stream_->time_base);
    const AVIndexEntry* key =
        avformat_index_get_entry_from_timestamp(stream_, ts, AVSEEK_FLAG_BACKWARD);
    if (!key) return std::nullopt;
    return ff::streamTime(key->timestamp, stream_->time_base) - origin_;
}

std::optional<MediaTime> PictureDecoder::nearestKeyFrame(const MediaTime& t, const MediaTime& lo,
                                                         const MediaTime& hi) {
    const AVRational tb = stream_->time_base;
    if (av_seek_frame(format_.get(), streamIndex_, ff::floorToStreamTimestamp(t + origin_, tb),
                      AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    std::optional<MediaTime> before, after;
    while (!after && !cancelled() && av_read_frame(format_.get(), packet_.get()) >= 0) {
        const bool ours = packet_->stream_index == streamIndex_ && packet_->pts != AV_NOPTS_VALUE;
        const MediaTime time = ours ? ff::streamTime(packet_->pts, tb) - origin_ : MediaTime();
        const bool key = ours && (packet_->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(packet_.get());
        if (key && time <= t) before = time;
        if (key && time > t) after = time;
        if (ours && time > hi) break;
    }
    std::optional<MediaTime> best;
    for (const auto& k : {before, after}) {
        if (!k || *k < lo || *k > hi) continue;
        if (!best || (*k - t).abs() < (*best - t).abs()) best = k;
    }
    return best;
}

void PictureDecoder::setStop(const StopToken& stop) {
    if (relay_) relay_->follow(stop);
}

}  // namespace brindle
