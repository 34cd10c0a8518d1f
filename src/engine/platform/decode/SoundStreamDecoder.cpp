/*
 * Decodes one sound stream of a file through FFmpeg, frame by frame, and rides over damaged data.
 * open() must succeed before seek() or next() is used. next() takes frames from the decoder, reads
 * more packets whenever it asks for them, and once input ends sends the end-of-input signal and
 * drains what is buffered. badPackets_ counts rejections by both the demuxer and the decoder; a
 * packet the decoder accepts, or a seek, sets it back to zero.
 */
#include "SoundStreamDecoder.h"

namespace brindle {

namespace {

// Consecutive packets the decoder or demuxer may reject before the file is
// taken as unreadable rather than damaged in places.
constexpr int kMaxBadPackets = 64;

}  // namespace

std::optional<BLError> SoundStreamDecoder::open(const std::string& path, int streamIndex,
                                                const StopToken& stop) {
    path_ = path;
    // The relay follows the stop before the reader is opened, so a blocking open gives up once
    // stop is requested.
    relay_->follow(stop);
    std::string failed;
    int rc = ff::openStreamReader(path, streamIndex, relay_.get(), fmt_, failed);
    if (rc < 0) return ff::mediaError(path, failed, rc);
    stream_ = streamIndex;
    const AVStream* st = fmt_->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return BLError::operationFailed(path + ": no decoder for the sound");
    dec_.reset(avcodec_alloc_context3(codec));
    pkt_.reset(av_packet_alloc());
    if (!dec_ || !pkt_) return BLError::operationFailed(path + ": out of memory");
    rc = avcodec_parameters_to_context(dec_.get(), st->codecpar);
    if (rc < 0) return ff::mediaError(path, "cannot set up the sound decoder", rc);
    // The decoder is told the packets' time base, so the frames it hands out carry timestamps in
    // the stream's ticks.
    dec_->pkt_timebase = st->time_base;
    rc = avcodec_open2(dec_.get(), codec, nullptr);
    if (rc < 0) return ff::mediaError(path, "cannot open the sound decoder", rc);
    return std::nullopt;
}

void SoundStreamDecoder::setStop(const StopToken& stop) {
    relay_->follow(stop);
}

std::optional<BLError> SoundStreamDecoder::seek(int64_t ticks) {
    // AVSEEK_FLAG_BACKWARD lands on a point at or before `ticks`, never after it.
    const int rc = av_seek_frame(fmt_.get(), stream_, ticks, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return ff::mediaError(path_, "cannot seek in the sound", rc);
    // Flushing drops frames buffered from before the seek. Clearing draining_ lets reading start
    // again after a seek made at the end of the stream.
    avcodec_flush_buffers(dec_.get());
    draining_ = false;
    badPackets_ = 0;
    return std::nullopt;
}

SoundStreamDecoder::Status SoundStreamDecoder::next(AVFrame* frame, std::optional<BLError>& error) {
    for (;;) {
        int rc = avcodec_receive_frame(dec_.get(), frame);
        if (rc == 0) return Status::Frame;
        // The decoder only reports its end after startDraining() has sent the end-of-input signal.
        if (rc == AVERROR_EOF) return Status::End;
        if (rc != AVERROR(EAGAIN)) {
            // A frame that cannot be decoded is left out; timestamps
            // keep what follows in place.
            if (rc == AVERROR(ENOMEM) || ++badPackets_ > kMaxBadPackets)
                return fail(error, "cannot decode the sound", rc);
            continue;
        }
        // While draining, a decoder that wants more input has nothing left to give, so no further
        // packets are read.
        if (draining_) return Status::End;

        rc = av_read_frame(fmt_.get(), pkt_.get());
        if (rc < 0) {
            // The end of the file, or of what is left of a truncated
            // one: drain the decoder.
            if (rc == AVERROR_EOF || (fmt_->pb && avio_feof(fmt_->pb)) ||
                (rc == AVERROR_INVALIDDATA && ++badPackets_ > kMaxBadPackets)) {
                startDraining();
                continue;
            }
            // A single unreadable packet from the demuxer is counted and skipped.
            if (rc == AVERROR_INVALIDDATA) continue;
            return fail(error, "cannot read the sound", rc);
        }
        // Packets of other streams are released so pkt_ can be reused for the next read.
        if (pkt_->stream_index != stream_) {
            av_packet_unref(pkt_.get());
            continue;
        }
        rc = avcodec_send_packet(dec_.get(), pkt_.get());
        av_packet_unref(pkt_.get());
        if (rc == 0) {
            // Any accepted packet ends the run, so only unbroken runs of damage can reach the
            // limit.
            badPackets_ = 0;
        } else if (rc != AVERROR(EAGAIN)) {
            // A damaged packet is skipped; only a run of them is fatal.
            if (rc == AVERROR(ENOMEM) || ++badPackets_ > kMaxBadPackets)
                return fail(error, "cannot decode the sound", rc);
        }
    }
}

void SoundStreamDecoder::startDraining() {
    // A null packet tells the decoder that input has ended, so it hands out its buffered frames
    // and then reports its end.
    avcodec_send_packet(dec_.get(), nullptr);
    draining_ = true;
}

SoundStreamDecoder::Status SoundStreamDecoder::fail(std::optional<BLError>& error, const char* what,
                                                    int rc) {
    error = ff::mediaError(path_, what, rc);
    return Status::Failed;
}

}  // namespace brindle
