#include "ExportStreams.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "AudioRenderer.h"
#include "PacketCopier.h"
#include "TrackTimeline.h"
#include "VideoRenderer.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace brindle {

BLError codecError(const std::string& what, int rc) {
    return BLError::operationFailed(what + ": " + ff::errorText(rc));
}

namespace {

// Visually lossless at a speed that keeps a 1080p export near real time on two cores.
constexpr const char* kX264Quality = "18";
constexpr const char* kX264Preset = "fast";
// A shorter look-ahead than the preset's keeps a 1080p export under 300 MB of
// memory; at a constant quality the files stay within about 2 % of the size.
constexpr const char* kX264Params = "rc-lookahead=6:sync-lookahead=0";
constexpr int64_t kAudioBitRate = 256000;
// Sample count per frame for encoders that take any size (PCM).
constexpr int kPcmFrameSize = 4096;

// Opens `enc` and adds a stream that carries its output.
AVStream* addStream(AVFormatContext* out, AVCodecContext* enc, const AVCodec* codec,
                    std::optional<BLError>& error) {
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(enc, codec, nullptr);
    if (rc < 0) {
        error = codecError(std::string("cannot open the ") + codec->name + " encoder", rc);
        return nullptr;
    }
    AVStream* st = avformat_new_stream(out, nullptr);
    if (!st) {
        error = BLError::operationFailed("cannot add a stream to the output");
        return nullptr;
    }
    rc = avcodec_parameters_from_context(st->codecpar, enc);
    if (rc < 0) {
        error = codecError("cannot describe the output stream", rc);
        return nullptr;
    }
    st->time_base = enc->time_base;
    return st;
}

// A stream fed through an encoder. The receive loop is shared; each kind
// says how to give the encoder its next frame.
class EncodeStream : public OutputStream {
  public:
    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) final {
        for (;;) {
            const int rc = avcodec_receive_packet(enc_.get(), packet);
            if (rc == 0) {
                adjustPacket(packet);
                av_packet_rescale_ts(packet, enc_->time_base, stream_->time_base);
                packet->stream_index = stream_->index;
                return true;
            }
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                error = codecError(std::string("cannot encode the ") + content_, rc);
                return false;
            }
            if (!feed(error)) return false;
        }
    }

  protected:
    explicit EncodeStream(const char* content) : content_(content) {}
    // Sends the next frame, or the end of stream; false (with `error` unless
    // stopped) when nothing more can come.
    virtual bool feed(std::optional<BLError>& error) = 0;
    virtual void adjustPacket(AVPacket*) {}
    // The result of a send, as feed() reports it.
    bool sent(int rc, std::optional<BLError>& error) {
        if (rc >= 0 || rc == AVERROR_EOF) return true;
        error = codecError(std::string("cannot encode the ") + content_, rc);
        return false;
    }

    StopToken stop_;
    ff::CodecContext enc_;
    AVStream* stream_ = nullptr;

  private:
    const char* content_;  // "picture" or "sound", for messages
};

// The fields of a single file's interlaced pictures written at their own size
// and upright; nothing otherwise.
std::optional<AssetTrack::Fields> interlacedSource(const ExportJob& job, QSize size) {
    if (job.settings.videoComposition || !job.asset) return std::nullopt;
    const auto tracks = job.asset->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return std::nullopt;
    const AssetTrack& t = tracks.front();
    if (t.fields == AssetTrack::Fields::Progressive || t.rotationDegrees != 0 ||
        t.naturalSize.toSize() != size)
        return std::nullopt;
    return t.fields;
}

class VideoEncodeStream final : public EncodeStream {
  public:
    VideoEncodeStream() : EncodeStream("picture") {}
    bool init(const StreamSetup& setup, AVCodecID codecId, std::optional<BLError>& error) {
        stop_ = setup.stop;
        VideoRenderer::Options options;
        options.asset = setup.job.asset;
        options.range = setup.job.range;
        options.composition = setup.job.settings.videoComposition;
        options.stop = setup.stop;
        options.sourceTimes = true;
        renderer_ = VideoRenderer::create(options, error);
        if (!renderer_) return false;

        const AVCodec* codec = avcodec_find_encoder(codecId);
        if (!codec) {
            error = BLError::operationFailed("no encoder for " +
                                             std::string(avcodec_get_name(codecId)));
            return false;
        }
        enc_.reset(avcodec_alloc_context3(codec));
        fps_ = renderer_->frameRate();
        const QSize size = renderer_->outputSize();
        enc_->width = size.width();
        enc_->height = size.height();
        enc_->pix_fmt = AV_PIX_FMT_YUV420P;
        enc_->time_base = renderer_->timeBase();
        enc_->framerate = fps_;
        end_ = av_rescale_q(setup.job.range.duration.value,
                            AVRational{1, setup.job.range.duration.timescale}, enc_->time_base);
        enc_->sample_aspect_ratio = AVRational{1, 1};
        enc_->thread_count = 0;
        av_opt_set(enc_->priv_data, "crf", kX264Quality, 0);
        av_opt_set(enc_->priv_data, "preset", kX264Preset, 0);
        std::string params = kX264Params;
        // A file's interlaced pictures, neither scaled nor turned, go out as the
        // fields they came in (as the fast cut's ends do): encoded as progressive
        // frames, players would show the two fields' combs.
        if (const auto fields = interlacedSource(setup.job, size)) {
            const bool top = *fields == AssetTrack::Fields::TopFirst;
            enc_->field_order = top ? AV_FIELD_TT : AV_FIELD_BB;
            enc_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            params += top ? ":tff=1" : ":bff=1";
        }
        av_opt_set(enc_->priv_data, "x264-params", params.c_str(), 0);
        stream_ = addStream(setup.output, enc_.get(), codec, error);
        return stream_ != nullptr;
    }

    double positionSeconds() const override { return position_.load(); }

  private:
    bool feed(std::optional<BLError>& error) override {
        RenderedVideoFrame frame;
        if (renderer_->next(frame)) {
            // Frames keep their times (a variable rate stays variable); each
            // lasts until the next, the last until the end of the range.
            const int64_t pts = frame.frame->pts;
            if (lastPts_ != AV_NOPTS_VALUE) durations_[lastPts_] = pts - lastPts_;
            lastPts_ = pts;
            position_ = frame.time.seconds();
            frame.frame->pict_type = AV_PICTURE_TYPE_NONE;
            return sent(avcodec_send_frame(enc_.get(), frame.frame.get()), error);
        }
        if (renderer_->error()) error = renderer_->error();
        if (error || stop_.stopRequested()) return false;
        if (lastPts_ != AV_NOPTS_VALUE)
            durations_[lastPts_] = std::max<int64_t>(1, end_ - lastPts_);
        return sent(avcodec_send_frame(enc_.get(), nullptr), error);
    }

    // Every picture's length, so that the file ends where the range does.
    void adjustPacket(AVPacket* packet) override {
        const auto it = durations_.find(packet->pts);
        if (it != durations_.end()) {
            packet->duration = it->second;
            durations_.erase(it);
        }
        if (packet->duration == 0) packet->duration = 1;
    }

    std::unique_ptr<VideoRenderer> renderer_;
    AVRational fps_{30, 1};
    int64_t end_ = 0;  // the end of the range, in the encoder's time base
    int64_t lastPts_ = AV_NOPTS_VALUE;
    std::map<int64_t, int64_t> durations_;  // by presentation time
    std::atomic<double> position_{0};
};

// The sample rate closest to `want` that the encoder takes.
int supportedRate(const AVCodec* codec, int want) {
    if (!codec->supported_samplerates) return want;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == want) return want;
        if (!best || std::abs(*r - want) < std::abs(best - want)) best = *r;
    }
    return best ? best : want;
}

AVSampleFormat preferredSampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
    return codec->sample_fmts[0];
}

// The highest sample rate and the most channels among the pieces of every
// sound track in the range: a join or a mix of files keeps the best of each
// rather than taking the first file's format.
std::pair<int, int> widestSound(const Asset& asset, const TimeRange& range) {
    int rate = 0, channels = 0;
    const std::vector<AssetTrack> tracks = asset.tracksWithMediaType(MediaType::Audio);
    for (const AssetTrack& track : tracks) {
        std::vector<TimelinePiece> pieces;
        // A track that cannot be resolved fails the render itself.
        if (resolveTrack(asset, track.trackID, range, pieces)) continue;
        for (const TimelinePiece& piece : pieces) {
            if (!piece.track) continue;
            rate = std::max(rate, piece.track->sampleRate);
            channels = std::max(channels, piece.track->channelCount);
        }
    }
    // Nothing of the sound falls in the range: the tracks' own format.
    if (rate <= 0 || channels <= 0)
        for (const AssetTrack& track : tracks) {
            if (!rate) rate = track.sampleRate;
            channels = std::max(channels, track.channelCount);
        }
    return {rate, channels};
}

class AudioEncodeStream final : public EncodeStream {
  public:
    AudioEncodeStream() : EncodeStream("sound") {}

    bool init(const StreamSetup& setup, AVCodecID codecId, std::optional<BLError>& error) {
        stop_ = setup.stop;
        const AVCodec* codec = avcodec_find_encoder(codecId);
        if (!codec) {
            error = BLError::operationFailed("no encoder for " +
                                             std::string(avcodec_get_name(codecId)));
            return false;
        }
        // Keep the sources' rate and channels where the encoder allows them.
        auto [rate, channels] = widestSound(*setup.job.asset, setup.job.range);
        if (setup.job.settings.audioOutputFormat) {
            rate = setup.job.settings.audioOutputFormat->sampleRate;
            channels = setup.job.settings.audioOutputFormat->channels;
        }
        if (rate <= 0 || channels <= 0) return false;
        if (codecId == AV_CODEC_ID_MP3) channels = std::min(channels, 2);
        channels = std::min(channels, 8);
        rate = supportedRate(codec, rate);

        AudioRenderer::Options options;
        options.asset = setup.job.asset;
        options.range = setup.job.range;
        options.algorithm = setup.job.settings.audioTimePitchAlgorithm;
        options.format = AudioRenderFormat{rate, channels};
        options.stop = setup.stop;
        renderer_ = AudioRenderer::create(options, error);
        if (!renderer_) return false;

        enc_.reset(avcodec_alloc_context3(codec));
        enc_->sample_rate = rate;
        enc_->sample_fmt = preferredSampleFormat(codec);
        av_channel_layout_default(&enc_->ch_layout, channels);
        enc_->time_base = AVRational{1, rate};
        if (setup.pcm) enc_->codec_tag = setup.pcm->tag;
        if (codecId == AV_CODEC_ID_AAC || codecId == AV_CODEC_ID_MP3)
            enc_->bit_rate = kAudioBitRate;
        if (setup.quickSound && codecId == AV_CODEC_ID_AAC && enc_->priv_data)
            av_opt_set(enc_->priv_data, "aac_coder", "fast", 0);
        stream_ = addStream(setup.output, enc_.get(), codec, error);
        if (!stream_) return false;

        frameSize_ =
            (enc_->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
                ? enc_->frame_size
                : kPcmFrameSize;
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &enc_->ch_layout, enc_->sample_fmt, rate,
                                     &enc_->ch_layout, AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        swr_.reset(raw);
        if (rc < 0 || (rc = swr_init(swr_.get())) < 0) {
            error = codecError("cannot convert samples for the encoder", rc);
            return false;
        }
        buffer_.resize(static_cast<size_t>(frameSize_) * channels);
        channels_ = channels;
        return true;
    }

    double positionSeconds() const override {
        return static_cast<double>(samplesSent_) / enc_->sample_rate;
    }

  private:
    // One full frame (a short one at the end), or the end of stream.
    bool feed(std::optional<BLError>& error) override {
        int filled = 0;
        while (filled < frameSize_) {
            const int n = renderer_->read(buffer_.data() + static_cast<size_t>(filled) * channels_,
                                          frameSize_ - filled);
            if (n <= 0) break;
            filled += n;
        }
        int rc;
        if (filled == 0) {
            if (renderer_->error()) error = renderer_->error();
            if (error || stop_.stopRequested()) return false;
            rc = avcodec_send_frame(enc_.get(), nullptr);
        } else {
            ff::Frame frame(av_frame_alloc());
            frame->nb_samples = filled;
            frame->format = enc_->sample_fmt;
            frame->sample_rate = enc_->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &enc_->ch_layout);
            rc = av_frame_get_buffer(frame.get(), 0);
            if (rc < 0) {
                error = codecError("cannot hold the sound", rc);
                return false;
            }
            const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(buffer_.data())};
            rc = swr_convert(swr_.get(), frame->data, filled, in, filled);
            if (rc < 0) {
                error = codecError("cannot convert the sound", rc);
                return false;
            }
            frame->pts = samplesSent_;
            samplesSent_ += filled;
            rc = avcodec_send_frame(enc_.get(), frame.get());
        }
        return sent(rc, error);
    }

    std::unique_ptr<AudioRenderer> renderer_;
    ff::Swr swr_;
    int frameSize_ = kPcmFrameSize;
    int channels_ = 0;
    std::vector<float> buffer_;
    int64_t samplesSent_ = 0;
};

// A stream goes into the sound-only containers as it is only when it is the
// PCM an encoded file would have (so a whole file and a part of it come out
// alike); everything else follows the container's own rules.
bool containerTakes(const StreamSetup& setup, const AVCodecParameters* par) {
    if (setup.pcm) return par->codec_id == setup.pcm->codec;
    return avformat_query_codec(setup.output->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

// Packets of one stream of the source file, passed on unchanged.
class CopyStream final : public OutputStream {
  public:
    bool init(const StreamSetup& setup, const FileAsset& file, const AssetTrack& track,
              std::optional<BLError>& error) {
        stop_ = setup.stop;
        index_ = track.streamIndex;
        std::string failed;
        int rc = ff::openStreamReader(file.path(), index_, setup.stop, in_, failed);
        if (rc < 0) {
            error = codecError(file.path() + ": " + failed, rc);
            return false;
        }
        const AVStream* src = in_->streams[index_];
        if (!containerTakes(setup, src->codecpar)) return false;
        stream_ = avformat_new_stream(setup.output, nullptr);
        if (!stream_ || (rc = avcodec_parameters_copy(stream_->codecpar, src->codecpar)) < 0) {
            error = codecError("cannot add a stream to the output", rc);
            return false;
        }
        stream_->codecpar->codec_tag = setup.pcm ? setup.pcm->tag : 0;
        stream_->time_base = src->time_base;
        origin_ = file.timelineOrigin().seconds();
        copier_.start(in_.get(), index_, stop_, CopyRange{});
        return true;
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        if (!copier_.next(packet, error)) return false;
        const AVRational tb = in_->streams[index_]->time_base;
        if (packet->pts != AV_NOPTS_VALUE)
            position_ = (packet->pts + packet->duration) * av_q2d(tb) - origin_;
        handOver(packet, tb, stream_);
        return true;
    }

    double positionSeconds() const override { return position_; }

  private:
    StopToken stop_;
    ff::FormatInput in_;
    int index_ = -1;
    PacketCopier copier_;
    AVStream* stream_ = nullptr;
    double origin_ = 0;
    double position_ = 0;
};

}  // namespace

std::unique_ptr<OutputStream> makeCopyStream(const StreamSetup& setup, MediaType type,
                                             std::optional<BLError>& error) {
    const ExportJob& job = setup.job;
    if (job.preset != ExportPreset::Passthrough || job.settings.videoComposition ||
        job.settings.audioOutputFormat)
        return nullptr;
    auto* file = dynamic_cast<const FileAsset*>(job.asset.get());
    if (!file) return nullptr;
    const auto tracks = file->tracksWithMediaType(type);
    if (tracks.size() != 1) return nullptr;
    const AssetTrack& track = tracks.front();
    // Only the whole file is copied: a cut inside compressed media would not
    // land on the exact frame or sample.
    if (job.range.start != MediaTime::zero() || job.range.end() < file->duration()) return nullptr;
    // Copied pictures would keep their display matrix's turn, and written
    // movies are upright without one.
    if (!track.preferredTransform.isIdentity()) return nullptr;
    // Copied MP3 frames would lose the header that tells decoders how many
    // padding samples to drop; re-encoding keeps the length exact.
    if (track.codec == "mp3") return nullptr;
    if (setup.pcm && track.codec != avcodec_get_name(setup.pcm->codec)) return nullptr;

    auto stream = std::make_unique<CopyStream>();
    if (!stream->init(setup, *file, track, error)) return nullptr;
    return stream;
}

std::unique_ptr<OutputStream> makeVideoStream(const StreamSetup& setup, AVCodecID codec,
                                              std::optional<BLError>& error) {
    auto stream = std::make_unique<VideoEncodeStream>();
    if (!stream->init(setup, codec, error)) return nullptr;
    return stream;
}

std::unique_ptr<OutputStream> makeAudioStream(const StreamSetup& setup, AVCodecID codec,
                                              std::optional<BLError>& error) {
    auto stream = std::make_unique<AudioEncodeStream>();
    if (!stream->init(setup, codec, error)) return nullptr;
    return stream;
}

}  // namespace brindle
