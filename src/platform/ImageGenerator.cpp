#include "ImageGenerator.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FfmpegHandles.h"
#include "TrackTimeline.h"

namespace brindle {

namespace {

// Without an index to say where the next key frame is, a request further
// ahead than this seeks instead of decoding everything in between.
constexpr MediaTime kMaxDecodeAhead(5, 1);
// The smallest step below the end of a track: a time at or past the end asks
// for the picture on screen just before it.
constexpr MediaTime kOneTick(1, 1000000000);
constexpr int kMaxReadErrorsInARow = 64;
constexpr AVRational kFallbackFrameRate{30, 1};
// Quality over speed: stills are few and small, and the GIF writer's palette
// can only keep what the scaler gave it.
constexpr int kScaleFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

struct Decoded {
    ff::Frame frame;
    MediaTime time;
    explicit operator bool() const { return frame != nullptr; }
};

// A transform that trades width and height (a quarter turn, maybe mirrored).
bool swapsSides(const QTransform& t) {
    return std::abs(t.m12()) > 0.5 && std::abs(t.m21()) > 0.5;
}

}  // namespace

struct ImageGenerator::Impl {
    std::shared_ptr<const Asset> asset;

    // The open stream. Its decoder hands out pictures in order; `shown` is the
    // latest one a request consumed, `ahead` one read past a request's window.
    std::shared_ptr<const FileAsset> file;
    int streamIndex = -1;
    MediaTime origin = MediaTime::zero();
    ff::FormatInput format;
    ff::CodecContext decoder;
    ff::Packet packet;
    AVStream* stream = nullptr;  // owned by format
    bool inputEnded = false;     // the flush packet has been sent
    bool ended = false;          // the decoder has given out its last picture
    MediaTime startedAt = MediaTime::zero();
    MediaTime lastTime = MediaTime::invalid();
    Decoded shown;
    Decoded ahead;
    ff::Sws scaler;

    const std::string& path() const {
        static const std::string none;
        return file ? file->path() : none;
    }

    std::optional<BLError> open(const TimelinePiece& piece) {
        decoder.reset();
        format.reset();
        shown = Decoded();
        ahead = Decoded();
        file = piece.file;
        streamIndex = piece.streamIndex;
        origin = file->timelineOrigin();
        inputEnded = ended = false;
        startedAt = MediaTime::zero();
        lastTime = MediaTime::invalid();

        std::string failed;
        int rc = ff::openStreamReader(path(), streamIndex, nullptr, format, failed);
        if (rc < 0) return ff::mediaError(path(), failed, rc);
        stream = format->streams[streamIndex];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return ff::mediaError(path(), "no decoder for the picture");
        decoder.reset(avcodec_alloc_context3(codec));
        if (!decoder) return ff::mediaError(path(), "cannot allocate a decoder", AVERROR(ENOMEM));
        rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
        if (rc < 0) return ff::mediaError(path(), "cannot set the decoder up", rc);
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = 0;  // as many as the library picks
        rc = avcodec_open2(decoder.get(), codec, nullptr);
        if (rc < 0) return ff::mediaError(path(), "cannot open the decoder", rc);
        packet.reset(av_packet_alloc());
        if (!packet) return ff::mediaError(path(), "cannot allocate a packet", AVERROR(ENOMEM));
        return std::nullopt;
    }

    std::optional<BLError> seek(const MediaTime& fileTime) {
        const int64_t ts = ff::floorToStreamTimestamp(fileTime + origin, stream->time_base);
        const int rc = av_seek_frame(format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) return ff::mediaError(path(), "cannot seek to " + fileTime.toString(), rc);
        avcodec_flush_buffers(decoder.get());
        shown = Decoded();
        ahead = Decoded();
        inputEnded = ended = false;
        startedAt = fileTime;
        lastTime = MediaTime::invalid();
        return std::nullopt;
    }

    // Whether decoding on from where the decoder stands reaches `want` sooner
    // than a seek: true unless a key frame lies between the two.
    bool decodingOnServes(const MediaTime& want) const {
        const MediaTime position = ahead ? ahead.time : shown ? shown.time : startedAt;
        if (shown ? want < shown.time : want < startedAt) return false;
        if (ended) return true;
        const int64_t ts = ff::floorToStreamTimestamp(want + origin, stream->time_base);
        const AVIndexEntry* key =
            avformat_index_get_entry_from_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        if (!key) return want - position <= kMaxDecodeAhead;
        return ff::streamTime(key->timestamp, stream->time_base) - origin <= position;
    }

    MediaTime frameTime(const AVFrame* frame) {
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            lastTime = ff::streamTime(frame->best_effort_timestamp, stream->time_base) - origin;
        } else {
            AVRational rate =
                stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : kFallbackFrameRate;
            lastTime = lastTime.isNumeric() ? lastTime + MediaTime(rate.den, rate.num) : startedAt;
        }
        return lastTime;
    }

    // The next picture in presentation order; false at the end of the stream
    // or on a failure (then `error` is set).
    bool decodeNext(Decoded& out, std::optional<BLError>& error) {
        if (ahead) {
            out = std::move(ahead);
            ahead = Decoded();
            return true;
        }
        if (ended) return false;
        ff::Frame frame(av_frame_alloc());
        if (!frame) {
            error = ff::mediaError(path(), "cannot allocate a frame", AVERROR(ENOMEM));
            return false;
        }
        int readErrorsInARow = 0;
        for (;;) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                const MediaTime time = frameTime(frame.get());
                out = Decoded{std::move(frame), time};
                return true;
            }
            if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && inputEnded)) {
                ended = true;
                return false;
            }
            // A picture the decoder could not rebuild: go on with the next one.
            if (rc == AVERROR_INVALIDDATA) continue;
            if (rc != AVERROR(EAGAIN)) {
                error = ff::mediaError(path(), "cannot decode the picture", rc);
                return false;
            }
            rc = av_read_frame(format.get(), packet.get());
            if (rc < 0) {
                const bool atEnd = rc == AVERROR_EOF || (format->pb && avio_feof(format->pb));
                if (!atEnd && rc == AVERROR_INVALIDDATA &&
                    ++readErrorsInARow < kMaxReadErrorsInARow)
                    continue;
                if (!atEnd && rc != AVERROR_INVALIDDATA) {
                    error = ff::mediaError(path(), "cannot read the file", rc);
                    return false;
                }
                // The end of the data: the decoder gives out what it holds.
                inputEnded = true;
                rc = avcodec_send_packet(decoder.get(), nullptr);
                if (rc < 0 && rc != AVERROR_EOF) {
                    error = ff::mediaError(path(), "cannot drain the decoder", rc);
                    return false;
                }
                continue;
            }
            readErrorsInARow = 0;
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            rc = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR_INVALIDDATA) {
                error = ff::mediaError(path(), "cannot decode the picture", rc);
                return false;
            }
        }
    }

    // The picture for `want` on the file's timeline: the first one at or past
    // `lo` if it is no later than `hi`, else the one on screen at `want`.
    // Pictures at or past `limit` belong to no request of this piece.
    const AVFrame* pick(const TimelinePiece& piece, const MediaTime& want,
                        const std::optional<MediaTime>& lo, const std::optional<MediaTime>& hi,
                        const MediaTime& limit, MediaTime& time, std::optional<BLError>& error) {
        const bool sameStream = decoder && file == piece.file && streamIndex == piece.streamIndex;
        // Without a lower bound any picture would do, so decoding on would give
        // back the very next one; a seek gives the key frame at the time instead.
        if (!sameStream || !lo || !decodingOnServes(want)) {
            if (!sameStream)
                if ((error = open(piece))) return nullptr;
            // A file just opened already stands at its start.
            if (sameStream || want > MediaTime::zero())
                if ((error = seek(want))) return nullptr;
        }
        Decoded before = std::move(shown);
        shown = Decoded();
        for (;;) {
            Decoded f;
            if (!decodeNext(f, error)) {
                if (error) return nullptr;
                break;
            }
            if (f.time >= limit) {
                ahead = std::move(f);
                break;
            }
            if (lo && f.time < *lo) {
                before = std::move(f);
                continue;
            }
            if (!hi || f.time <= *hi) {
                shown = std::move(f);
                time = shown.time;
                return shown.frame.get();
            }
            ahead = std::move(f);
            break;
        }
        // Nothing inside the window: the picture on screen at `want`, or, when
        // decoding found none before it, the first one after.
        if (before) {
            shown = std::move(before);
            time = shown.time;
            return shown.frame.get();
        }
        if (ahead && ahead.time < limit) {
            time = ahead.time;
            return ahead.frame.get();
        }
        error = ff::mediaError(path(), "no picture could be decoded at " + want.toString());
        return nullptr;
    }

    QImage toImage(const AVFrame* frame, const QTransform& transform, const QSizeF& maximum,
                   std::optional<BLError>& error) {
        const int w = frame->width, h = frame->height;
        const AVRational sar = frame->sample_aspect_ratio;
        const double shownW = sar.num > 0 && sar.den > 0 ? w * av_q2d(sar) : w;
        const bool swaps = swapsSides(transform);
        const double uprightW = swaps ? h : shownW, uprightH = swaps ? shownW : h;
        double s = 1.0;
        if (maximum.width() > 0) s = std::min(s, maximum.width() / uprightW);
        if (maximum.height() > 0) s = std::min(s, maximum.height() / uprightH);
        const int outW = std::max(1, int(std::lround(uprightW * s)));
        const int outH = std::max(1, int(std::lround(uprightH * s)));
        const int scaledW = swaps ? outH : outW, scaledH = swaps ? outW : outH;

        const auto format = static_cast<AVPixelFormat>(frame->format);
        scaler.reset(sws_getCachedContext(scaler.release(), w, h, format, scaledW, scaledH,
                                          AV_PIX_FMT_RGB32, kScaleFlags, nullptr, nullptr,
                                          nullptr));
        if (!scaler) {
            error = ff::mediaError(path(), "cannot convert the picture");
            return {};
        }
        // The frame's own matrix and range, as the ffmpeg tool reads them.
        const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG ||
                               format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                               format == AV_PIX_FMT_YUVJ444P;
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(frame->colorspace), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        QImage image(scaledW, scaledH, QImage::Format_RGB32);
        if (image.isNull()) {
            error = ff::mediaError(path(), "cannot allocate the picture");
            return {};
        }
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        const int rows =
            sws_scale(scaler.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
        if (rows <= 0) {
            error = ff::mediaError(path(), "cannot convert the picture", rows);
            return {};
        }
        if (!transform.isIdentity()) {
            // Quarter turns and mirrors are exact pixel moves in Qt.
            image = image.transformed(QTransform(transform.m11(), transform.m12(), transform.m21(),
                                                 transform.m22(), 0, 0));
        }
        return image;
    }
};

ImageGenerator::ImageGenerator(std::shared_ptr<const Asset> asset)
    : impl_(std::make_unique<Impl>()) {
    ff::ensureInitialised();
    impl_->asset = std::move(asset);
}

ImageGenerator::~ImageGenerator() = default;
ImageGenerator::ImageGenerator(ImageGenerator&&) noexcept = default;
ImageGenerator& ImageGenerator::operator=(ImageGenerator&&) noexcept = default;

QImage ImageGenerator::copyImageAtTime(const MediaTime& time, MediaTime* actualTime,
                                       std::optional<BLError>* errorOut) {
    std::optional<BLError> error;
    QImage image;
    auto fail = [&](BLError e) {
        if (errorOut) *errorOut = std::move(e);
        return QImage();
    };
    if (errorOut) errorOut->reset();
    if (!impl_->asset || !impl_->asset->isReadable())
        return fail(ff::mediaError({}, "the movie cannot be read"));
    if (!time.isNumeric()) return fail(ff::mediaError({}, "no picture at " + time.toString()));
    const std::vector<AssetTrack> tracks = impl_->asset->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return fail(ff::mediaError({}, "the file has no picture"));
    const AssetTrack& track = tracks.front();
    const MediaTime trackEnd = track.timeRange.end();
    if (!(trackEnd > track.timeRange.start))
        return fail(ff::mediaError({}, "the picture track is empty"));

    MediaTime at = max(time, track.timeRange.start);
    if (at >= trackEnd) at = trackEnd - kOneTick;
    std::vector<TimelinePiece> pieces;
    if (auto e = resolveTrack(*impl_->asset, track.trackID, TimeRange::fromStartEnd(at, trackEnd),
                              pieces))
        return fail(*e);
    if (pieces.empty() || pieces.front().target.start > MediaTime::zero())
        return fail(ff::mediaError({}, "no picture at " + at.toString()));
    const TimelinePiece& piece = pieces.front();

    const MediaTime want = piece.sourceTimeAt(MediaTime::zero());
    std::optional<MediaTime> lo, hi;
    if (requestedTimeToleranceBefore.isNumeric()) lo = want - requestedTimeToleranceBefore.abs();
    if (requestedTimeToleranceAfter.isNumeric()) hi = want + requestedTimeToleranceAfter.abs();

    MediaTime fileTime;
    const AVFrame* frame = impl_->pick(piece, want, lo, hi, piece.source.end(), fileTime, error);
    if (!frame) return fail(*error);
    const QTransform transform =
        appliesPreferredTrackTransform ? piece.track->preferredTransform : QTransform();
    image = impl_->toImage(frame, transform, maximumSize, error);
    if (image.isNull()) return fail(*error);
    if (actualTime) *actualTime = at + (fileTime - want);
    return image;
}

}  // namespace brindle
