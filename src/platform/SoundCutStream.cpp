/*
 * Copies the source's AAC packets over the export range, without re-encoding, into a
 * QuickTime-family output. makeSoundCutStream decides whether this route applies and then calls
 * init. init finds the packet the range starts in and the one before it, seeks back there, adds
 * the output stream and starts the copier. nextPacket then shifts each packet so the range start
 * is zero and shortens the last one at the range end.
 */
#include "SoundCutStream.h"

#include "PacketCopier.h"
#include "SmartCutPlan.h"

namespace brindle {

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
        // Both bounds are in the stream's own ticks and offset by the file's timeline origin, and
        // every later packet time is compared in these units.
        start_ = toStreamTicks(setup.job.range.start + file.timelineOrigin(), tb_);
        end_ = toStreamTicks(setup.job.range.end() + file.timelineOrigin(), tb_);
        if (end_ <= start_) return false;
        // The packet the range starts in, and the one before it: read from a
        // few packets ahead of the start.
        const int rate = src->codecpar->sample_rate > 0 ? src->codecpar->sample_rate : 48000;
        // The margin spans four 2048-sample blocks: at 48000 Hz with a 1/48000 time base it is
        // 8192 ticks before start_, and a zero or unknown rate counts as 48000.
        const int64_t margin = av_rescale_q(4 * 2048, AVRational{1, rate}, tb_);
        // If seeking before the start fails, the input is seeked to its very beginning instead; if
        // both fail, init gives up.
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
            // A packet without a pts or with no positive duration cannot be placed against the
            // range, so the route is given up.
            if (pts == AV_NOPTS_VALUE || duration <= 0) return false;
            // Example with 1024-tick packets at 0, 1024 and 2048 and start_ 1500: packet 0 ends at
            // 1024, so prev is 0; packet 1024 ends at 2048, so first is 1024 and from_ becomes 0.
            if (pts + duration > start_)
                first = pts;
            else
                prev = pts;
        }
        // A packet before it was read unless the range starts in the file's first.
        if (first == AV_NOPTS_VALUE) return false;
        from_ = prev != AV_NOPTS_VALUE ? prev : first;
        // The search loop advanced the input, so it is rewound to from_ before the copier reads
        // from it.
        if (av_seek_frame(in_.get(), index_, from_, AVSEEK_FLAG_BACKWARD) < 0) return false;

        stream_ = avformat_new_stream(setup.output, nullptr);
        if (!stream_ || (rc = avcodec_parameters_copy(stream_->codecpar, src->codecpar)) < 0) {
            error = BLError::operationFailed("cannot add a stream to the output");
            return false;
        }
        // A zero tag lets the muxer pick its own.
        stream_->codecpar->codec_tag = 0;
        stream_->time_base = tb_;
        CopyRange range;
        range.fromPts = from_;
        range.endPts = end_;
        range.what = "the source's sound";
        copier_.start(in_.get(), index_, stop_, std::move(range));
        return true;
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        for (;;) {
            if (done_ || !copier_.next(packet, error)) return false;
            if (packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet);
                continue;
            }
            // The last packet plays only up to the range's end: its shorter
            // length ends the edit list there.
            if (packet->pts + packet->duration >= end_) {
                // Example: pts 96256, duration 1024 and end_ 96500 give a duration of 244, and no
                // packet follows this one.
                packet->duration = end_ - packet->pts;
                done_ = true;
            }
            // Shifting by start_ makes the packets before the range negative, and the edit list
            // leaves those samples out.
            packet->pts -= start_;
            packet->dts = packet->pts;
            packet->flags &= ~AV_PKT_FLAG_DISCARD;
            av_packet_free_side_data(packet);
            // Seconds from the range start to the end of this packet.
            position_ = (packet->pts + packet->duration) * av_q2d(tb_);
            handOver(packet, tb_, stream_);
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
    PacketCopier copier_;
    // All three are in tb_ ticks: start_ and end_ bound the range, and from_ is where copying
    // begins, at or before start_.
    int64_t start_ = 0, end_ = 0, from_ = 0;
    bool done_ = false;
    double position_ = 0;
};

}  // namespace

std::unique_ptr<OutputStream> makeSoundCutStream(const StreamSetup& setup,
                                                 std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    // The route is used only for a fast cut with no audio format asked for and no PCM output.
    if (!job.fastCut || job.audioFormat || setup.pcm) return nullptr;
    // An edit list is what leaves the extra samples out; the QuickTime family keeps one.
    const std::string muxer = setup.output->oformat->name;
    if (muxer != "mov" && muxer != "mp4" && muxer != "ipod") return nullptr;
    auto* file = dynamic_cast<const FileAsset*>(job.asset.get());
    if (!file) return nullptr;
    const auto tracks = file->tracksWithMediaType(MediaType::Audio);
    // The file needs exactly one audio track, and it must be AAC; otherwise nullptr is returned
    // and no stream is made.
    if (tracks.size() != 1 || tracks.front().codec != "aac") return nullptr;
    auto stream = std::make_unique<SoundCutStream>();
    // A failed init sets error only when the output stream could not be added.
    if (!stream->init(setup, *file, tracks.front(), error)) return nullptr;
    return stream;
}

}  // namespace brindle
