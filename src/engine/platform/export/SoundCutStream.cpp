#include "SoundCutStream.h"

#include "PacketCopier.h"
#include "SmartCutPlan.h"

namespace brindle {

namespace {

// The source's AAC packets over the range; see makeSoundCutStream.
class SoundCutStream final : public OutputStream {
  public:
    // False when the sound cannot be copied; `refused` then says why where
    // the user should hear it.
    bool init(const StreamSetup& setup, const FileAsset& file, const AssetTrack& track,
              std::string& refused, std::optional<BLError>& error) {
        stop_ = setup.stop;
        index_ = track.streamIndex;
        std::string failed;
        int rc = ff::openStreamReader(file.path(), index_, setup.stop, in_, failed);
        if (rc < 0) return false;  // the encoder route says what is wrong
        const AVStream* src = in_->streams[index_];
        tb_ = src->time_base;
        const int rate = src->codecpar->sample_rate;
        if (rate <= 0) return false;
        // The output counts samples: a coarser source clock (Matroska's
        // milliseconds) rounds each packet's time, but never its samples.
        outTb_ = AVRational{1, rate};
        start_ = toStreamTicks(setup.job.range.start + file.timelineOrigin(), outTb_);
        end_ = toStreamTicks(setup.job.range.end() + file.timelineOrigin(), outTb_);
        if (end_ <= start_) return false;
        frameSize_ = src->codecpar->frame_size > 0 ? src->codecpar->frame_size : 1024;
        // Packets whose times are rounded may seem to start a little later
        // than they do: one more is taken before the range then.
        const bool rounded = av_cmp_q(tb_, outTb_) > 0;
        // The packet the range starts in, and the one before it (an AAC
        // packet needs its predecessor to decode): read from a few packets
        // ahead of the start.
        const int64_t startTicks = av_rescale_q(start_, outTb_, tb_);
        const int64_t margin = av_rescale_q(4 * 2048, outTb_, tb_);
        if (av_seek_frame(in_.get(), index_, startTicks - margin, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(in_.get(), index_, INT64_MIN / 2, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        std::vector<int64_t> before;  // packets ending at or before the start
        int64_t first = AV_NOPTS_VALUE;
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
            if (pts + duration > startTicks)
                first = pts;
            else
                before.push_back(pts);
        }
        const size_t back = rounded ? 2 : 1;
        from_ = before.size() >= back ? before[before.size() - back]
                : before.empty()      ? first
                                      : before.front();
        firstSample_ = av_rescale_q(from_, tb_, outTb_);

        if (auto why = damage()) {
            refused = *why;
            return false;
        }
        if (stop_.stopRequested()) return false;

        stream_ = avformat_new_stream(setup.output, nullptr);
        if (!stream_ || (rc = avcodec_parameters_copy(stream_->codecpar, src->codecpar)) < 0) {
            error = BLError::operationFailed("cannot add a stream to the output");
            return false;
        }
        stream_->codecpar->codec_tag = 0;
        stream_->time_base = outTb_;
        copier_.start(in_.get(), index_, stop_, range());
        return true;
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        for (;;) {
            if (done_ || !copier_.next(packet, error)) return false;
            if (packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet);
                continue;
            }
            const int64_t at = firstSample_ + copied_ * frameSize_;
            if (at >= end_) {
                av_packet_unref(packet);
                return false;
            }
            ++copied_;
            packet->pts = packet->dts = at - start_;
            packet->duration = frameSize_;
            // The last packet plays only up to the range's end: its shorter
            // length ends the edit list there.
            if (at + frameSize_ >= end_) {
                packet->duration = end_ - at;
                done_ = true;
            }
            packet->flags &= ~AV_PKT_FLAG_DISCARD;
            av_packet_free_side_data(packet);
            position_ = double(at + packet->duration - start_) * av_q2d(outTb_);
            handOver(packet, outTb_, stream_);
            return true;
        }
    }

    double positionSeconds() const override { return position_; }

  private:
    CopyRange range() const {
        CopyRange range;
        range.seekTo = from_;
        range.fromPts = from_;
        range.endPts = av_rescale_q(end_, outTb_, tb_) + av_rescale_q(frameSize_, outTb_, tb_);
        range.what = "the source's sound";
        return range;
    }

    // Copying would carry damage in the file into the new one, where the
    // sound encoded again conceals it: every packet to be copied must decode
    // without a complaint. Why not, or nothing.
    std::optional<std::string> damage() {
        const AVCodecParameters* par = in_->streams[index_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return "it cannot be decoded";
        ff::CodecContext dec(avcodec_alloc_context3(codec));
        if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0)
            return "it cannot be decoded";
        dec->pkt_timebase = tb_;
        dec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
        if (avcodec_open2(dec.get(), codec, nullptr) < 0) return "it cannot be decoded";
        PacketCopier reader;
        reader.start(in_.get(), index_, stop_, range());
        ff::Packet pkt(av_packet_alloc());
        ff::Frame frame(av_frame_alloc());
        std::optional<BLError> error;
        const std::string damaged = "it is damaged where it would be copied";
        int64_t count = 0;
        for (bool more = true; more;) {
            more = reader.next(pkt.get(), error) && firstSample_ + count++ * frameSize_ < end_;
            if (error) return "it cannot be read";
            if (stop_.stopRequested()) return std::nullopt;
            int rc = avcodec_send_packet(dec.get(), more ? pkt.get() : nullptr);
            av_packet_unref(pkt.get());
            if (rc < 0) return damaged;
            while ((rc = avcodec_receive_frame(dec.get(), frame.get())) == 0)
                av_frame_unref(frame.get());
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return damaged;
        }
        return std::nullopt;
    }

    StopToken stop_;
    ff::FormatInput in_;
    int index_ = -1;
    AVStream* stream_ = nullptr;
    AVRational tb_{1, 1};
    AVRational outTb_{1, 1};
    PacketCopier copier_;
    // In samples: the range, and where the first copied packet starts.
    int64_t start_ = 0, end_ = 0, firstSample_ = 0;
    int64_t from_ = 0;  // the first copied packet's time, in the source's time base
    int frameSize_ = 1024;
    int64_t copied_ = 0;
    bool done_ = false;
    double position_ = 0;
};

}  // namespace

std::unique_ptr<OutputStream> makeSoundCutStream(const StreamSetup& setup, std::string& refused,
                                                 std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    if (!job.settings.fastCut || job.settings.audioOutputFormat || setup.pcm) return nullptr;
    // An edit list is what leaves the extra samples out; the QuickTime family keeps one.
    const std::string muxer = setup.output->oformat->name;
    if (muxer != "mov" && muxer != "mp4" && muxer != "ipod") return nullptr;
    auto* file = dynamic_cast<const FileAsset*>(job.asset.get());
    if (!file) return nullptr;
    const auto tracks = file->tracksWithMediaType(MediaType::Audio);
    if (tracks.size() != 1 || tracks.front().codec != "aac") return nullptr;
    auto stream = std::make_unique<SoundCutStream>();
    if (!stream->init(setup, *file, tracks.front(), refused, error)) return nullptr;
    return stream;
}

}  // namespace brindle
