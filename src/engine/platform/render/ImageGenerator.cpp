#include "ImageGenerator.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FfmpegHandles.h"
#include "PictureDecoder.h"
#include "PictureSize.h"
#include "TrackTimeline.h"

namespace brindle {

namespace {

// Without an index to say where the next key frame is, a request further
// ahead than this seeks instead of decoding everything in between.
constexpr MediaTime kMaxDecodeAhead(5, 1);
// The smallest step below the end of a track: a time at or past the end asks
// for the picture on screen just before it.
constexpr MediaTime kOneTick(1, 1000000000);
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
    PictureDecoder decoder;
    StopToken stop;
    Decoded shown;
    Decoded ahead;
    ff::Sws scaler;

    const std::string& path() const { return decoder.path(); }

    std::optional<BLError> open(const TimelinePiece& piece) {
        shown = Decoded();
        ahead = Decoded();
        return decoder.open(piece, stop);
    }

    std::optional<BLError> seek(const MediaTime& fileTime) {
        shown = Decoded();
        ahead = Decoded();
        return decoder.seek(fileTime);
    }

    // Whether decoding on from where the decoder stands reaches `want` sooner
    // than a seek: true unless a key frame lies between the two.
    bool decodingOnServes(const MediaTime& want) const {
        const MediaTime position = ahead ? ahead.time : shown ? shown.time : decoder.startedAt();
        if (shown ? want < shown.time : want < decoder.startedAt()) return false;
        if (decoder.ended()) return true;
        const std::optional<MediaTime> key = decoder.keyFrameAtOrBefore(want);
        if (!key) return want - position <= kMaxDecodeAhead;
        return *key <= position;
    }

    // The next picture in presentation order; false at the end of the stream
    // or on a failure (then `error` is set).
    bool decodeNext(Decoded& out, std::optional<BLError>& error) {
        if (ahead) {
            out = std::move(ahead);
            ahead = Decoded();
            return true;
        }
        if (decoder.ended()) return false;
        ff::Frame frame(av_frame_alloc());
        if (!frame) {
            error = ff::mediaError(path(), "cannot allocate a frame", AVERROR(ENOMEM));
            return false;
        }
        if (decoder.receive(frame.get(), error) != PictureDecoder::Status::Frame) return false;
        const MediaTime time = decoder.frameTime(frame.get());
        out = Decoded{std::move(frame), time};
        return true;
    }

    // The picture for `want` on the file's timeline: the first one at or past
    // `lo` if it is no later than `hi`, else the one on screen at `want`.
    // Pictures at or past `limit` belong to no request of this piece.
    const AVFrame* pick(const TimelinePiece& piece, const MediaTime& want,
                        const std::optional<MediaTime>& lo, const std::optional<MediaTime>& hi,
                        const MediaTime& limit, MediaTime& time, std::optional<BLError>& error) {
        const bool sameStream = decoder.isFor(piece);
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
        const QSize out = fitWithin(QSizeF(uprightW, uprightH), maximum);
        const int outW = out.width(), outH = out.height();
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
    impl_->stop = stopToken;
    if (stopToken.stopRequested()) return QImage();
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
    if (!frame && stopToken.stopRequested()) return QImage();
    if (!frame) return fail(error.value_or(ff::mediaError(impl_->path(), "no picture decoded")));
    const QTransform transform =
        appliesPreferredTrackTransform ? piece.track->preferredTransform : QTransform();
    image = impl_->toImage(frame, transform, maximumSize, error);
    if (image.isNull()) return fail(*error);
    if (actualTime) *actualTime = at + (fileTime - want);
    return image;
}

}  // namespace brindle
