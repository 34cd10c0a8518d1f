#include "Asset.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include "FfmpegHandles.h"
#include "StreamEnds.h"

extern "C" {
#include <libavutil/display.h>
}

namespace brindle {

namespace fs = std::filesystem;

const char* mediaTypeName(MediaType type) {
    return type == MediaType::Video ? "video" : "audio";
}

QSizeF AssetTrack::presentationSize() const {
    return preferredTransform.mapRect(QRectF(QPointF(0, 0), naturalSize)).size();
}

std::vector<AssetTrack> Asset::tracksWithMediaType(MediaType type) const {
    std::vector<AssetTrack> out;
    for (auto& t : tracks())
        if (t.mediaType == type) out.push_back(t);
    return out;
}

std::optional<AssetTrack> Asset::trackWithID(int32_t trackID) const {
    for (auto& t : tracks())
        if (t.trackID == trackID) return t;
    return std::nullopt;
}

namespace {

// The upright picture for a display rotation of `quarterTurns` x 90 degrees
// counterclockwise, in top-left, y-down coordinates of a w x h picture.
QTransform rotationTransform(int quarterTurns, double w, double h) {
    switch (quarterTurns) {
        case 1:
            return QTransform(0, -1, 1, 0, 0, w);  // (x, y) -> (y, w - x)
        case 2:
            return QTransform(-1, 0, 0, -1, w, h);  // (x, y) -> (w - x, h - y)
        case 3:
            return QTransform(0, 1, -1, 0, h, 0);  // (x, y) -> (h - y, x)
        default:
            return QTransform();
    }
}

void readDisplayMatrix(const AVStream* st, AssetTrack& track) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return;
    const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (std::isnan(rotation)) return;
    track.rotationDegrees = std::round(rotation);
    // Pictures are only ever turned by quarter turns; a mirrored matrix is taken
    // by its rotation alone, as the ffmpeg tool of this generation does.
    const int quarterTurns = static_cast<int>(((std::lround(rotation / 90.0) % 4) + 4) % 4);
    track.preferredTransform =
        rotationTransform(quarterTurns, track.naturalSize.width(), track.naturalSize.height());
}

// PCM's width is its codec's; a lossless coder's is the width it was fed
// (bits per raw sample: 24 for a 24-bit FLAC decoded to 32-bit words).
void readLosslessSamples(const AVCodecParameters* par, AssetTrack& track) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    if (!desc || !(desc->props & AV_CODEC_PROP_LOSSLESS) || (desc->props & AV_CODEC_PROP_LOSSY))
        return;
    int bits = av_get_bits_per_sample(par->codec_id);
    if (bits <= 0) bits = par->bits_per_raw_sample;
    if (bits <= 0) return;
    const AVSampleFormat format =
        av_get_packed_sample_fmt(static_cast<AVSampleFormat>(par->format));
    track.losslessBits = bits;
    track.losslessFloat = std::string_view(desc->name).starts_with("pcm_f") ||
                          format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_DBL;
}

}  // namespace

std::shared_ptr<FileAsset> FileAsset::open(const std::string& path) {
    ff::ensureInitialised();
    std::shared_ptr<FileAsset> asset(new FileAsset());
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    asset->path_ = ec ? path : absolute.lexically_normal().string();
    asset->probe();
    return asset;
}

namespace {

// The bytes an in-memory asset is probed from, and where the reader is.
struct MemoryReader {
    std::span<const uint8_t> bytes;
    int64_t position = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const int64_t left = static_cast<int64_t>(reader->bytes.size()) - reader->position;
    if (left <= 0 || size <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buffer, reader->bytes.data() + reader->position, static_cast<size_t>(n));
    reader->position += n;
    return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<int64_t>(reader->bytes.size());
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = reader->position + offset;
            break;
        case SEEK_END:
            to = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // Past the end reads as the end; before the start is an error.
    if (to < 0) return AVERROR(EINVAL);
    reader->position = std::min(to, size);
    return reader->position;
}

// A custom I/O context is the caller's to free, buffer and all.
struct IoContextDeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

}  // namespace

std::shared_ptr<FileAsset> FileAsset::openMemory(std::span<const uint8_t> bytes,
                                                 const std::string& nameHint) {
    ff::ensureInitialised();
    std::shared_ptr<FileAsset> asset(new FileAsset());
    if (bytes.empty()) {
        asset->loadError_ = "the file is empty";
        return asset;
    }
    constexpr int kBufferBytes = 32 * 1024;
    MemoryReader reader{bytes};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) {
        asset->loadError_ = "cannot open: " + ff::errorText(AVERROR(ENOMEM));
        return asset;
    }
    std::unique_ptr<AVIOContext, IoContextDeleter> io(
        avio_alloc_context(buffer, kBufferBytes, 0, &reader, readMemory, nullptr, seekMemory));
    if (!io) {
        av_free(buffer);
        asset->loadError_ = "cannot open: " + ff::errorText(AVERROR(ENOMEM));
        return asset;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        asset->loadError_ = "cannot open: " + ff::errorText(AVERROR(ENOMEM));
        return asset;
    }
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure the library frees the context itself (but never a custom I/O context).
    const int rc = avformat_open_input(&raw, nameHint.c_str(), nullptr, nullptr);
    if (rc < 0) {
        asset->loadError_ = "cannot open: " + ff::errorText(rc);
        return asset;
    }
    // Closed before the I/O context it reads through.
    ff::FormatInput ctx(raw);
    asset->probeOpened(ctx.get());
    return asset;
}

void FileAsset::probe() {
    std::error_code ec;
    const auto status = fs::status(path_, ec);
    if (ec || !fs::exists(status)) {
        loadError_ = "no such file";
        return;
    }
    if (!fs::is_regular_file(status)) {
        loadError_ = "not a regular file";
        return;
    }
    if (fs::file_size(path_, ec) == 0 || ec) {
        loadError_ = "the file is empty";
        return;
    }

    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, path_.c_str(), nullptr, nullptr);
    if (rc < 0) {
        loadError_ = "cannot open: " + ff::errorText(rc);
        return;
    }
    ff::FormatInput ctx(raw);
    probeOpened(ctx.get());
}

void FileAsset::probeOpened(AVFormatContext* ctx) {
    const int rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) {
        loadError_ = "cannot read the stream layout: " + ff::errorText(rc);
        return;
    }
    formatName_ = ctx->iformat ? ctx->iformat->name : "";
    if (ctx->start_time != AV_NOPTS_VALUE)
        timelineOrigin_ = MediaTime(ctx->start_time, AV_TIME_BASE);

    // A length worked out from the bit rate is a guess, wrong for variable
    // rates and joined files; the streams' ends are measured instead. The
    // library then put the same guess on the streams, so theirs do not count.
    const bool guessed = ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    const bool containerStatesLength =
        !guessed && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0;
    std::vector<size_t> unstated;  // tracks whose end must be measured
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        // Cover art travels as a one-picture video stream: it is not a track.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        AssetTrack track;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (par->width <= 0 || par->height <= 0) continue;
            track.mediaType = MediaType::Video;
            track.naturalSize = QSizeF(par->width, par->height);
            AVRational fr = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                                ? st->avg_frame_rate
                                : st->r_frame_rate;
            if (fr.num > 0 && fr.den > 0) track.nominalFrameRate = av_q2d(fr);
            // TT and TB show the top field first; BB and BT the bottom one.
            if (par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_TB)
                track.fields = AssetTrack::Fields::TopFirst;
            else if (par->field_order == AV_FIELD_BB || par->field_order == AV_FIELD_BT)
                track.fields = AssetTrack::Fields::BottomFirst;
            readDisplayMatrix(st, track);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) continue;
            track.mediaType = MediaType::Audio;
            track.sampleRate = par->sample_rate;
            track.channelCount = par->ch_layout.nb_channels;
            readLosslessSamples(par, track);
        } else {
            continue;  // subtitles and data are not used by any tool
        }
        // A stream nothing here can decode would fail every later read.
        if (!avcodec_find_decoder(par->codec_id)) continue;

        track.trackID = static_cast<int32_t>(i) + 1;
        track.streamIndex = static_cast<int>(i);
        track.codec = avcodec_get_name(par->codec_id);

        MediaTime start = st->start_time != AV_NOPTS_VALUE
                              ? ff::streamTime(st->start_time, st->time_base)
                              : timelineOrigin_;
        start = max(start - timelineOrigin_, MediaTime::zero());
        MediaTime duration = MediaTime::zero();
        if (!guessed && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            duration = ff::streamTime(st->duration, st->time_base);
        else if (containerStatesLength)
            duration = max(MediaTime(ctx->duration, AV_TIME_BASE) - start, MediaTime::zero());
        else
            unstated.push_back(tracks_.size());
        track.timeRange = TimeRange(start, duration);
        tracks_.push_back(std::move(track));
    }

    if (tracks_.empty()) {
        loadError_ = "no sound or picture that can be decoded";
        return;
    }
    if (!unstated.empty()) {
        // Such a track lasts until its last packet ends.
        std::vector<int> streams;
        for (size_t t : unstated) streams.push_back(tracks_[t].streamIndex);
        const std::map<int, MediaTime> ends = ff::findStreamEnds(ctx, path_, streams);
        for (size_t t : unstated) {
            AssetTrack& track = tracks_[t];
            const auto end = ends.find(track.streamIndex);
            if (end == ends.end()) continue;
            track.timeRange.duration =
                max(end->second - timelineOrigin_ - track.timeRange.start, MediaTime::zero());
        }
    }
    MediaTime longestEnd = MediaTime::zero();
    for (const AssetTrack& track : tracks_) longestEnd = max(longestEnd, track.timeRange.end());
    duration_ = containerStatesLength ? MediaTime(ctx->duration, AV_TIME_BASE) : longestEnd;
    readable_ = true;
}

}  // namespace brindle
