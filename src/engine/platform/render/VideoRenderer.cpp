#include "VideoRenderer.h"

#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PictureDecoder.h"
#include "PictureSize.h"
#include "TrackTimeline.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace brindle {

namespace {

using i128 = __int128;

// A tick shows the latest frame at or before it; this slack absorbs the
// rounding of times that went through another scale on their way here.
constexpr MediaTime kPickSlack(1, 1000000);
// A later piece of the open file further ahead than this is reached by seeking
// rather than by decoding everything in between.
constexpr MediaTime kMaxDecodeAhead(5, 1);
// How far a picture may differ from the size a handler was made for before
// the handler treats it as another size.
constexpr double kSizeTolerance = 0.05;
constexpr AVRational kFallbackFrameRate{30, 1};
// Frames at the source's own times are placed on this clock (that of
// MPEG-TS): a picture of any common rate lands within 6 us of its time.
constexpr AVRational kSourceTimesBase{1, 90000};

struct InOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
using FilterInOut = std::unique_ptr<AVFilterInOut, InOutDeleter>;

// The filters that turn a natural picture upright through `t`; `swaps` says
// whether width and height trade places.
std::string uprightFilters(const QTransform& t, bool& swaps) {
    auto is = [](double v, double want) { return std::abs(v - want) < 0.5; };
    swaps = false;
    if (is(t.m11(), 1) && is(t.m22(), 1)) return {};
    if (is(t.m11(), -1) && is(t.m22(), -1)) return "hflip,vflip";
    if (is(t.m11(), -1) && is(t.m22(), 1)) return "hflip";
    if (is(t.m11(), 1) && is(t.m22(), -1)) return "vflip";
    // Qt maps (x, y) to (m11 x + m21 y, m12 x + m22 y) before translating.
    swaps = true;
    if (is(t.m21(), 1) && is(t.m12(), -1)) return "transpose=cclock";
    if (is(t.m21(), -1) && is(t.m12(), 1)) return "transpose=clock";
    if (is(t.m21(), 1) && is(t.m12(), 1)) return "transpose=cclock_flip";
    if (is(t.m21(), -1) && is(t.m12(), -1)) return "transpose=clock_flip";
    // Not a quarter turn: pictures are only ever turned by quarter turns.
    swaps = false;
    return {};
}

std::string scaleFilter(int w, int h, const char* flags) {
    return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=" + flags;
}

struct DecodedFrame {
    ff::Frame frame;
    MediaTime time;
    uint64_t serial = 0;  // tells the filtered copy of a frame apart from others
    explicit operator bool() const { return frame != nullptr; }
};

// What a filter graph was built for: it is rebuilt when any of these change.
struct FilterKey {
    int width = 0;
    int height = 0;
    int format = -1;
    AVRational sar{0, 1};
    const AssetTrack* track = nullptr;

    bool operator==(const FilterKey& o) const {
        return width == o.width && height == o.height && format == o.format &&
               av_cmp_q(sar, o.sar) == 0 && track == o.track;
    }
};

// A crop area in whole pixels of the picture it was made for (W x H), with a
// top-left origin, inside that picture. `rescaled`: the decoded picture is
// clearly of another size than W x H.
struct CropPixels {
    int W = 0, H = 0;
    long left = 0, top = 0, right = 0, bottom = 0;
    bool rescaled = false;
};

CropPixels cropPixels(const VideoComposition& vc, int w, int h) {
    CropPixels c{w, h};
    double sourceH = h;
    if (!vc.sourceSize.isEmpty()) {
        sourceH = vc.sourceSize.height();
        const int W = std::max(1, int(std::lround(vc.sourceSize.width())));
        const int H = std::max(1, int(std::lround(vc.sourceSize.height())));
        if (std::abs(double(W) / w - 1) > kSizeTolerance ||
            std::abs(double(H) / h - 1) > kSizeTolerance) {
            c.W = W;
            c.H = H;
            c.rescaled = true;
        }
    }
    // Bottom-left origin to top-left. An empty area keeps the whole picture
    // rather than one pixel.
    const QRectF area = vc.cropArea.isEmpty() ? QRectF(0, 0, c.W, sourceH) : vc.cropArea;
    c.left = std::clamp(std::lround(area.x()), 0L, long(c.W - 1));
    c.right = std::clamp(std::lround(area.x() + area.width()), c.left + 1, long(c.W));
    c.top = std::clamp(std::lround(sourceH - area.y() - area.height()), 0L, long(c.H - 1));
    c.bottom = std::clamp(std::lround(sourceH - area.y()), c.top + 1, long(c.H));
    return c;
}

// Whether a scaled picture is the one its factor was chosen for: Lanczos
// serves that one, and anything else is a stand-in that a cheaper filter
// serves.
bool factorFits(const VideoComposition& vc, int w, int h) {
    return std::abs(vc.renderSize.width() / w - vc.factor) <= kSizeTolerance &&
           std::abs(vc.renderSize.height() / h - vc.factor) <= kSizeTolerance;
}

// A w x h picture fitted inside outW x outH with its aspect kept, in even
// sizes.
QSize aspectFit(int w, int h, int outW, int outH) {
    const double s = std::min(double(outW) / w, double(outH) / h);
    return {std::min(outW, evenPixels(w * s)), std::min(outH, evenPixels(h * s))};
}

// An upright picture's way out without a filter graph: a window into the
// decoded picture (a crop, or all of it), taken by moving the planes'
// pointers, then at most one scale-and-convert step to its place in the
// output. Offsets are whole chroma samples: a window that would start
// inside a chroma sample starts at that sample's first pixel, so chroma stays
// with its own pixels, as the crop filter of the media library does.
struct WindowPlan {
    int x = 0, y = 0, w = 0, h = 0;  // the window, in decoded pixels
    int fitW = 0, fitH = 0;          // its size in the output
    int padX = 0, padY = 0;          // where it sits there
    int scaleFlags = SWS_LANCZOS;
};

// Formats whose planes a window can point into: no palette, no hardware
// surface, no packed bits.
bool windowable(const AVPixFmtDescriptor* desc) {
    return desc && !(desc->flags &
                     (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM));
}

// Where the window's first pixel lies in each plane of `f`.
void windowOffsets(const AVFrame* f, const AVPixFmtDescriptor* desc, int x, int y,
                   ptrdiff_t offsets[AV_NUM_DATA_POINTERS]) {
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        offsets[i] = 0;
        if (!f->data[i]) continue;
        const bool chroma = i == 1 || i == 2;
        int step = 0;
        for (int c = 0; c < desc->nb_components; ++c)
            if (desc->comp[c].plane == i) {
                step = desc->comp[c].step;
                break;
            }
        offsets[i] = ptrdiff_t(chroma ? y >> desc->log2_chroma_h : y) * f->linesize[i] +
                     ptrdiff_t(chroma ? x >> desc->log2_chroma_w : x) * step;
    }
}

}  // namespace

struct VideoRenderer::Impl {
    Options options;
    bool sourceTimes = false;
    std::vector<TimelinePiece> pieces;
    QSize size;
    AVRational fps = kFallbackFrameRate;
    int64_t frameCount = 0;
    std::optional<BLError> error;

    // Everything below is touched only by the thread that calls next().
    int64_t tick = 0;  // the next frame to give out
    size_t pieceIndex = 0;
    PictureDecoder decoder;
    // Where `decoder` goes back to, with options.shelf.
    std::shared_ptr<const FileAsset> shelvedFile;
    int shelvedStream = -1;
    // Two decoded frames at most: the latest at or before the wanted time, and
    // the one after it (read to learn that `shown` is the latest).
    DecodedFrame shown;
    DecodedFrame ahead;
    uint64_t nextSerial = 1;

    ff::FilterGraph graph;
    AVFilterContext* source = nullptr;  // owned by graph
    AVFilterContext* sink = nullptr;    // owned by graph
    FilterKey graphKey;
    ff::Frame filtered;  // `shown` through the graph or the window
    uint64_t filteredSerial = 0;
    ff::Frame black;

    // Upright pictures skip the graph: a window and one scale step.
    std::optional<WindowPlan> plan;  // empty: the picture needs the graph
    FilterKey planKey;
    bool planned = false;
    ff::Sws sws;

    bool cancelled() const { return options.stop.stopRequested(); }

    std::optional<BLError> makeBlack() {
        black.reset(av_frame_alloc());
        if (!black) return ff::mediaError("renderer", "cannot allocate a frame", AVERROR(ENOMEM));
        black->format = AV_PIX_FMT_YUV420P;
        black->width = size.width();
        black->height = size.height();
        black->sample_aspect_ratio = AVRational{1, 1};
        const int rc = av_frame_get_buffer(black.get(), 0);
        if (rc < 0) return ff::mediaError("renderer", "cannot allocate a black frame", rc);
        // Video-range black, as the fit's padding makes it.
        const int chromaHeight = (size.height() + 1) / 2;
        std::memset(black->data[0], 16, size_t(black->linesize[0]) * size.height());
        std::memset(black->data[1], 128, size_t(black->linesize[1]) * chromaHeight);
        std::memset(black->data[2], 128, size_t(black->linesize[2]) * chromaHeight);
        return std::nullopt;
    }

    // The filters from an upright picture of `w` x `h` to the output size.
    std::vector<std::string> handlerFilters(int w, int h) const {
        std::vector<std::string> filters;
        const int outW = size.width(), outH = size.height();
        if (options.composition) {
            const VideoComposition& vc = *options.composition;
            if (vc.handler == VideoComposition::Handler::Crop) {
                // The crop area is in the W x H picture the handler was made for;
                // a picture of clearly another size is brought to that size first.
                const CropPixels c = cropPixels(vc, w, h);
                if (c.rescaled) filters.push_back(scaleFilter(c.W, c.H, "lanczos"));
                char crop[96];
                std::snprintf(crop, sizeof crop, "crop=%ld:%ld:%ld:%ld", c.right - c.left,
                              c.bottom - c.top, c.left, c.top);
                filters.push_back(crop);
                w = int(c.right - c.left);
                h = int(c.bottom - c.top);
            } else if (vc.handler == VideoComposition::Handler::Scale) {
                filters.push_back(
                    scaleFilter(outW, outH, factorFits(vc, w, h) ? "lanczos" : "bilinear"));
                w = outW;
                h = outH;
            }
        }
        if (w != outW || h != outH) {
            // Aspect fit with black bars; computed here so that the picture
            // keeps even sizes and sits exactly in the middle.
            const QSize fit = aspectFit(w, h, outW, outH);
            const int fitW = fit.width(), fitH = fit.height();
            filters.push_back(scaleFilter(fitW, fitH, "lanczos"));
            filters.push_back("pad=" + std::to_string(outW) + ":" + std::to_string(outH) + ":" +
                              std::to_string((outW - fitW) / 2) + ":" +
                              std::to_string((outH - fitH) / 2) + ":color=black");
        }
        filters.push_back("format=yuv420p");
        filters.push_back("setsar=1");
        return filters;
    }

    // The window and fit for a `w` x `h` picture of `track`; empty when the
    // picture must be turned first or its format cannot be windowed.
    std::optional<WindowPlan> planWindow(int w, int h, int format, const AssetTrack& track) const {
        bool swaps = false;
        if (!uprightFilters(track.preferredTransform, swaps).empty() || swaps) return std::nullopt;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
        if (!windowable(desc)) return std::nullopt;
        const int outW = size.width(), outH = size.height();
        WindowPlan p{0, 0, w, h};
        int shownW = w, shownH = h;  // the window's size before the fit
        if (options.composition) {
            const VideoComposition& vc = *options.composition;
            if (vc.handler == VideoComposition::Handler::Crop) {
                // The crop area is in the W x H picture the handler was made
                // for; on a picture of clearly another size the same part of
                // it is taken and brought to the area's size.
                const CropPixels c = cropPixels(vc, w, h);
                shownW = int(c.right - c.left);
                shownH = int(c.bottom - c.top);
                if (!c.rescaled) {
                    p = {int(c.left), int(c.top), shownW, shownH};
                } else {
                    const double sx = double(w) / c.W, sy = double(h) / c.H;
                    p.x = std::clamp(int(std::lround(c.left * sx)), 0, w - 1);
                    p.y = std::clamp(int(std::lround(c.top * sy)), 0, h - 1);
                    p.w = std::clamp(int(std::lround(c.right * sx)) - p.x, 1, w - p.x);
                    p.h = std::clamp(int(std::lround(c.bottom * sy)) - p.y, 1, h - p.y);
                }
            } else if (vc.handler == VideoComposition::Handler::Scale) {
                if (!factorFits(vc, w, h)) p.scaleFlags = SWS_BILINEAR;
                shownW = outW;
                shownH = outH;
            }
        }
        // Whole chroma samples: the window starts on the first pixel of one.
        p.x &= ~((1 << desc->log2_chroma_w) - 1);
        p.y &= ~((1 << desc->log2_chroma_h) - 1);
        p.fitW = outW;
        p.fitH = outH;
        if (shownW != outW || shownH != outH) {
            // Aspect fit with black bars, even sizes, in the middle (on
            // whole chroma samples).
            const QSize fit = aspectFit(shownW, shownH, outW, outH);
            p.fitW = fit.width();
            p.fitH = fit.height();
            p.padX = ((outW - p.fitW) / 2) & ~1;
            p.padY = ((outH - p.fitH) / 2) & ~1;
        }
        return p;
    }

    // `shown` through the window plan: the decoded picture itself when the
    // window is the output as it is, else one scale step into a new picture.
    std::optional<BLError> windowShown(const TimelinePiece& piece, const WindowPlan& p) {
        const AVFrame* f = shown.frame.get();
        const std::string& path = piece.file->path();
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        ptrdiff_t offsets[AV_NUM_DATA_POINTERS];
        windowOffsets(f, desc, p.x, p.y, offsets);
        ff::Frame result(av_frame_alloc());
        if (!result) return ff::mediaError(path, "cannot allocate a frame", AVERROR(ENOMEM));
        int rc;
        if (f->format == AV_PIX_FMT_YUV420P && p.w == p.fitW && p.h == p.fitH &&
            p.fitW == size.width() && p.fitH == size.height()) {
            rc = av_frame_ref(result.get(), f);
            if (rc < 0) return ff::mediaError(path, "cannot hold the picture", rc);
            for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i)
                if (result->data[i]) result->data[i] += offsets[i];
            result->width = p.w;
            result->height = p.h;
        } else {
            result->format = AV_PIX_FMT_YUV420P;
            result->width = size.width();
            result->height = size.height();
            rc = av_frame_get_buffer(result.get(), 0);
            if (rc < 0) return ff::mediaError(path, "cannot allocate a picture", rc);
            rc = av_frame_copy_props(result.get(), f);
            if (rc < 0) return ff::mediaError(path, "cannot hold the picture", rc);
            if (p.fitW != size.width() || p.fitH != size.height()) {
                const int chromaHeight = (size.height() + 1) / 2;
                std::memset(result->data[0], 16, size_t(result->linesize[0]) * size.height());
                std::memset(result->data[1], 128, size_t(result->linesize[1]) * chromaHeight);
                std::memset(result->data[2], 128, size_t(result->linesize[2]) * chromaHeight);
            }
            sws.reset(sws_getCachedContext(sws.release(), p.w, p.h, AVPixelFormat(f->format),
                                           p.fitW, p.fitH, AV_PIX_FMT_YUV420P, p.scaleFlags,
                                           nullptr, nullptr, nullptr));
            if (!sws) return ff::mediaError(path, "cannot set the picture's scaler up");
            const uint8_t* src[AV_NUM_DATA_POINTERS] = {};
            for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i)
                if (f->data[i]) src[i] = f->data[i] + offsets[i];
            uint8_t* dst[4] = {
                result->data[0] + ptrdiff_t(p.padY) * result->linesize[0] + p.padX,
                result->data[1] + ptrdiff_t(p.padY / 2) * result->linesize[1] + p.padX / 2,
                result->data[2] + ptrdiff_t(p.padY / 2) * result->linesize[2] + p.padX / 2,
                nullptr};
            rc = sws_scale(sws.get(), src, f->linesize, 0, p.h, dst, result->linesize);
            if (rc < 0) return ff::mediaError(path, "cannot scale the picture", rc);
            result->color_range = AVCOL_RANGE_MPEG;
        }
        result->sample_aspect_ratio = AVRational{1, 1};
        result->crop_left = result->crop_right = result->crop_top = result->crop_bottom = 0;
        // The frame is upright; a rotation left on it would be applied twice.
        av_frame_remove_side_data(result.get(), AV_FRAME_DATA_DISPLAYMATRIX);
        filtered = std::move(result);
        filteredSerial = shown.serial;
        return std::nullopt;
    }

    std::optional<BLError> buildGraph(const AVFrame* frame, const TimelinePiece& piece,
                                      const FilterKey& key) {
        graph.reset();
        source = sink = nullptr;
        filteredSerial = 0;
        const std::string& path = piece.file->path();

        bool swaps = false;
        const std::string upright = uprightFilters(piece.track->preferredTransform, swaps);
        std::string chain = upright;
        for (const std::string& f : handlerFilters(swaps ? frame->height : frame->width,
                                                   swaps ? frame->width : frame->height))
            chain += (chain.empty() ? "" : ",") + f;

        graph.reset(avfilter_graph_alloc());
        if (!graph)
            return ff::mediaError(path, "cannot allocate a picture filter", AVERROR(ENOMEM));
        const AVRational tb = decoder.timeBase();
        char args[192];
        std::snprintf(
            args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
            frame->width, frame->height, frame->format, tb.num, tb.den, key.sar.num, key.sar.den);
        int rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args,
                                              nullptr, graph.get());
        if (rc < 0) return ff::mediaError(path, "cannot set the picture filter's input up", rc);
        rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, graph.get());
        if (rc < 0) return ff::mediaError(path, "cannot set the picture filter's output up", rc);

        FilterInOut outputs(avfilter_inout_alloc());
        FilterInOut inputs(avfilter_inout_alloc());
        if (!outputs || !inputs)
            return ff::mediaError(path, "cannot allocate a picture filter", AVERROR(ENOMEM));
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        AVFilterInOut* in = inputs.release();
        AVFilterInOut* out = outputs.release();
        rc = avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &in, &out, nullptr);
        inputs.reset(in);
        outputs.reset(out);
        if (rc < 0) return ff::mediaError(path, "cannot build the picture filter " + chain, rc);
        rc = avfilter_graph_config(graph.get(), nullptr);
        if (rc < 0) return ff::mediaError(path, "cannot configure the picture filter " + chain, rc);
        graphKey = key;
        return std::nullopt;
    }

    // `shown` through the graph, made again only when the shown frame changed.
    std::optional<BLError> filterShown(const TimelinePiece& piece) {
        if (filtered && filteredSerial == shown.serial) return std::nullopt;
        const AVFrame* f = shown.frame.get();
        FilterKey key{f->width, f->height, f->format,
                      f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{1, 1},
                      piece.track};
        if (!planned || !(key == planKey)) {
            plan = planWindow(f->width, f->height, f->format, *piece.track);
            planKey = key;
            planned = true;
        }
        if (plan) return windowShown(piece, *plan);
        if (!graph || !(key == graphKey))
            if (auto err = buildGraph(f, piece, key)) return err;
        const std::string& path = piece.file->path();
        int rc =
            av_buffersrc_add_frame_flags(source, shown.frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        if (rc < 0) return ff::mediaError(path, "cannot filter the picture", rc);
        ff::Frame result(av_frame_alloc());
        if (!result) return ff::mediaError(path, "cannot allocate a frame", AVERROR(ENOMEM));
        rc = av_buffersink_get_frame(sink, result.get());
        if (rc < 0) return ff::mediaError(path, "the picture filter gave no picture", rc);
        if (result->width != size.width() || result->height != size.height() ||
            result->format != AV_PIX_FMT_YUV420P)
            return ff::mediaError(path, "the picture filter gave a picture of another size");
        // The frame is upright now; a rotation left on it would be applied twice.
        av_frame_remove_side_data(result.get(), AV_FRAME_DATA_DISPLAYMATRIX);
        filtered = std::move(result);
        filteredSerial = shown.serial;
        return std::nullopt;
    }

    // The decoder goes back on the shelf it came from.
    void shelveDecoder() {
        if (!options.shelf || !shelvedFile) return;
        options.shelf->put(shelvedFile, shelvedStream,
                           std::make_unique<PictureDecoder>(std::move(decoder)));
        decoder = PictureDecoder();
        shelvedFile.reset();
    }
    ~Impl() { shelveDecoder(); }

    // Opens or seeks the decoder so that decoding forward reaches `want`.
    std::optional<BLError> reposition(const TimelinePiece& piece, const MediaTime& want) {
        shown = DecodedFrame();
        ahead = DecodedFrame();
        bool fresh = !decoder.isFor(piece);
        if (fresh && options.shelf) {
            shelveDecoder();
            auto taken = options.shelf->takePicture(piece.file, piece.streamIndex, options.stop);
            decoder = std::move(*taken);
            shelvedFile = piece.file;
            shelvedStream = piece.streamIndex;
            // One that was open stands wherever its last renderer left it.
            fresh = !decoder.isFor(piece);
        }
        if (fresh)
            if (auto err = decoder.open(piece, options.stop)) return err;
        // A file just opened already stands at its start.
        if (fresh && want <= kPickSlack) return std::nullopt;
        return decoder.seek(want);
    }

    bool decoderServes(const TimelinePiece& piece, const MediaTime& want) const {
        if (!decoder.isFor(piece)) return false;
        const MediaTime& position = shown ? shown.time : decoder.startedAt();
        if (want < position) return false;
        // Past the end of the decoded data a seek would land at the same end.
        return decoder.ended() || want - position <= kMaxDecodeAhead;
    }

    // Decodes until `shown` is the latest frame at or before `want`. False on
    // cancellation or failure.
    bool advanceTo(const MediaTime& want) {
        for (;;) {
            if (ahead) {
                if (ahead.time > want) return true;
                shown = std::move(ahead);
                ahead = DecodedFrame();
                // A picture at the wanted time itself is the latest at or
                // before it: no need to decode the next one to know.
                if (want - shown.time <= kPickSlack + kPickSlack) return true;
                continue;
            }
            if (decoder.ended()) return true;
            ff::Frame frame(av_frame_alloc());
            if (!frame) {
                error = ff::mediaError(decoder.path(), "cannot allocate a frame", AVERROR(ENOMEM));
                return false;
            }
            const MediaTime skipBefore =
                options.skipUnshownPictures ? want - kPickSlack : MediaTime::invalid();
            switch (decoder.receive(frame.get(), error, skipBefore)) {
                case PictureDecoder::Status::Frame: {
                    const MediaTime time = decoder.frameTime(frame.get());
                    ahead = DecodedFrame{std::move(frame), time, nextSerial++};
                    break;
                }
                case PictureDecoder::Status::End:
                    return true;
                case PictureDecoder::Status::Cancelled:
                case PictureDecoder::Status::Failed:
                    return false;
            }
        }
    }

    // The picture for output time `t` within `piece`; null on cancellation or
    // failure.
    ff::Frame pictureAt(const TimelinePiece& piece, const MediaTime& t) {
        const MediaTime want = piece.sourceTimeAt(t) + kPickSlack;
        if (!decoderServes(piece, want)) {
            if ((error = reposition(piece, want))) return nullptr;
        }
        if (!advanceTo(want)) return nullptr;
        // Nothing at or before the time (a seek that landed late, a stream whose
        // first picture comes late): the earliest picture there is stands in.
        if (!shown && ahead) {
            shown = std::move(ahead);
            ahead = DecodedFrame();
        }
        // A file cut off before its first picture has nothing to show.
        if (!shown) return ff::Frame(av_frame_clone(black.get()));
        if ((error = filterShown(piece))) return nullptr;
        return ff::Frame(av_frame_clone(filtered.get()));
    }

    // --- frames at the source's own times (Options::sourceTimes) ---------
    // The output time the next frame must come after; none given out yet.
    MediaTime lastOut = MediaTime::invalid();
    bool pieceStarted = false;  // the piece at pieceIndex has given its first picture
    // Where the last piece that gave pictures ends: its last picture stays on
    // screen until then, so the timeline has no gap before that time.
    MediaTime coveredUntil = MediaTime::invalid();
    // How far the piece at pieceIndex is moved to keep its first pictures
    // apart from the last one before it (see seamTime).
    MediaTime pieceOffset = MediaTime::zero();
    // The frame rate a reader of the output guesses (the first piece's).
    AVRational seamRate{0, 1};

    // Readers that lay pictures on a grid of the output's frame rate (the
    // ffmpeg tool does) keep one picture per frame. Where a piece's first
    // picture, due at `first`, falls on the frame of the last picture given
    // out, it shows from the next frame on; where its second picture (due at
    // `second`, if any) would then share a frame with it, the whole piece
    // moves by as little as puts the two on frames of their own (never more
    // than a frame and a half), as the fast cut lays its seams. Returns the
    // first picture's time and sets pieceOffset.
    MediaTime seamTime(const MediaTime& first, const std::optional<MediaTime>& second) {
        pieceOffset = MediaTime::zero();
        if (!lastOut.isNumeric() || seamRate.num <= 0 || seamRate.den <= 0) return first;
        const double rate = av_q2d(seamRate);
        constexpr double kMargin = 1e-3;  // clear of a rounding tie
        const double frame = double(std::llrint(lastOut.seconds() * rate));
        const double f0 = first.seconds() * rate;
        if (double(std::llrint(f0)) > frame) return first;
        // A time in frames, as the next tick of the clock frames are placed on.
        auto at = [&](double frames) {
            return MediaTime(int64_t(std::ceil(frames / rate * kSourceTimesBase.den)),
                             kSourceTimesBase.den);
        };
        const double f1 = second ? second->seconds() * rate : INFINITY;
        if (f1 >= frame + 1.5 + kMargin) return max(at(frame + 0.5 + kMargin), first);
        const double by = std::max(frame + 0.5 - f0, f1 - f0 < 1 ? frame + 1.5 - f1 : 0.0);
        pieceOffset = at(std::max(by, 0.0) + kMargin);
        return first + pieceOffset;
    }

    // The step of the constant rate, for gaps and retimed pieces.
    MediaTime frameStep() const { return MediaTime(fps.den, fps.num); }

    // The first tick of the constant rate at or after `t`.
    MediaTime tickAtOrAfter(const MediaTime& t) const {
        const i128 num = i128(t.value) * fps.num;
        const i128 den = i128(t.timescale) * fps.den;
        const int64_t k = int64_t(num <= 0 ? 0 : (num + den - 1) / den);
        return MediaTime(k * fps.den, fps.num);
    }

    // Decodes until `ahead` holds the picture after `shown` (one at the same
    // time or earlier is dropped); `ahead` stays empty at the end.
    bool fillAhead() {
        while (!ahead && !decoder.ended()) {
            ff::Frame frame(av_frame_alloc());
            if (!frame) {
                error = ff::mediaError(decoder.path(), "cannot allocate a frame", AVERROR(ENOMEM));
                return false;
            }
            switch (decoder.receive(frame.get(), error)) {
                case PictureDecoder::Status::Frame: {
                    const MediaTime time = decoder.frameTime(frame.get());
                    if (shown && time <= shown.time) break;
                    ahead = DecodedFrame{std::move(frame), time, nextSerial++};
                    break;
                }
                case PictureDecoder::Status::End:
                    return true;
                case PictureDecoder::Status::Cancelled:
                case PictureDecoder::Status::Failed:
                    return false;
            }
        }
        return true;
    }

    bool giveOut(ff::Frame picture, const MediaTime& t, RenderedVideoFrame& out) {
        if (!picture) {
            if (!error && !cancelled())
                error = ff::mediaError(decoder.path(), "cannot copy a frame", AVERROR(ENOMEM));
            return false;
        }
        picture->pts = ff::floorToStreamTimestamp(t, kSourceTimesBase);
        picture->time_base = kSourceTimesBase;
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        out.frame = std::move(picture);
        out.time = t;
        lastOut = t;
        return true;
    }

    ff::Frame blackFrame() { return ff::Frame(av_frame_clone(black.get())); }

    // The shown picture through the piece's handler.
    ff::Frame shownPicture(const TimelinePiece& piece) {
        if (!shown) return blackFrame();
        if ((error = filterShown(piece))) return nullptr;
        return ff::Frame(av_frame_clone(filtered.get()));
    }

    bool nextAtSourceTimes(RenderedVideoFrame& out) {
        const MediaTime end = options.range.duration;
        // Strictly after the last frame, on the clock frames are placed on.
        const MediaTime after =
            lastOut.isNumeric() ? lastOut + MediaTime(kSourceTimesBase.num, kSourceTimesBase.den)
                                : MediaTime::zero();
        for (;;) {
            if (error || cancelled()) return false;
            if (after >= end) return false;
            while (pieceIndex < pieces.size() && pieces[pieceIndex].target.end() <= after) {
                if (pieceStarted) coveredUntil = pieces[pieceIndex].target.end();
                ++pieceIndex;
                pieceStarted = false;
            }
            const TimelinePiece* piece = pieceIndex < pieces.size() ? &pieces[pieceIndex] : nullptr;
            MediaTime pieceStart = piece ? piece->target.start : end;
            // The last piece's picture shows until that piece ends: a piece
            // that starts there follows it without a gap.
            const bool follows = coveredUntil.isNumeric() && pieceStart <= coveredUntil;
            if (pieceStart > after && !pieceStarted && !follows) {
                // A stretch with no picture. After the last one, that picture
                // stays on screen; shorter than a frame before a piece, the
                // piece's first picture covers it; else it is black at the
                // constant rate (and so is a range with no picture at all).
                if (!piece && lastOut.isNumeric()) return false;
                if (piece && pieceStart - after < frameStep()) {
                    pieceStart = after;
                } else {
                    const MediaTime t = lastOut.isNumeric() ? tickAtOrAfter(after) : after;
                    if (t < pieceStart) return giveOut(blackFrame(), t, out);
                    if (!piece) return false;
                }
            }
            if (pieceStart < after) pieceStart = after;
            const TimelinePiece& p = *piece;
            if (p.source.duration != p.target.duration) {
                // A retimed piece: one picture per tick of the constant rate.
                const MediaTime t = tickAtOrAfter(max(after, p.target.start));
                if (t >= p.target.end() || t >= end) {
                    ++pieceIndex;
                    pieceStarted = false;
                    if (t >= end) return false;
                    continue;
                }
                pieceStarted = true;
                ff::Frame picture = pictureAt(p, t);
                if (cancelled()) error.reset();
                if (!picture) return giveOut(nullptr, t, out);
                return giveOut(std::move(picture), t, out);
            }
            if (!pieceStarted) {
                // The picture on screen where the piece starts, or its first.
                const MediaTime want = p.source.start + kPickSlack;
                if (!decoderServes(p, want))
                    if ((error = reposition(p, want))) return false;
                if (!advanceTo(want)) return false;
                if (!shown && ahead) {
                    shown = std::move(ahead);
                    ahead = DecodedFrame();
                }
                // A picture on screen for less than a tick of the clock frames
                // are placed on gives way to the next.
                if (shown && !fillAhead()) return false;
                if (ahead && ahead.time - p.source.start <
                                 MediaTime(kSourceTimesBase.num, kSourceTimesBase.den)) {
                    shown = std::move(ahead);
                    ahead = DecodedFrame();
                }
                pieceStarted = true;
                std::optional<MediaTime> second;
                if (ahead) second = p.target.start + (ahead.time - p.source.start);
                const MediaTime first = seamTime(pieceStart, second);
                return giveOut(shownPicture(p), first, out);
            }
            if (!fillAhead()) {
                if (cancelled()) error.reset();
                return false;
            }
            const MediaTime t = ahead ? p.target.start + (ahead.time - p.source.start) : end;
            // A picture at the very end of its track (a last picture of no
            // length, as some files end) belongs to a piece that runs to the end.
            const bool lastOfTrack = p.track && p.source.end() >= p.track->timeRange.end() &&
                                     t == p.target.end() && pieceIndex + 1 == pieces.size();
            if (!ahead || (t >= p.target.end() && !lastOfTrack)) {
                // The piece's pictures are all out.
                coveredUntil = p.target.end();
                ++pieceIndex;
                pieceStarted = false;
                if (pieceIndex >= pieces.size()) return false;
                continue;
            }
            shown = std::move(ahead);
            ahead = DecodedFrame();
            if (t + pieceOffset < after) continue;  // the clock cannot put it after the last
            return giveOut(shownPicture(p), t + pieceOffset, out);
        }
    }

    bool next(RenderedVideoFrame& out) {
        if (sourceTimes) return nextAtSourceTimes(out);
        if (error || tick >= frameCount || cancelled()) return false;
        const MediaTime t(tick * fps.den, fps.num);
        while (pieceIndex < pieces.size() && pieces[pieceIndex].target.end() <= t) ++pieceIndex;
        ff::Frame picture;
        if (pieceIndex < pieces.size() && pieces[pieceIndex].target.containsTime(t)) {
            picture = pictureAt(pieces[pieceIndex], t);
            // A read stopped by cancelling reports a failure that is none.
            if (cancelled()) error.reset();
            if (!picture && !error && !cancelled())
                error = ff::mediaError(decoder.path(), "cannot copy a frame", AVERROR(ENOMEM));
        } else {
            picture.reset(av_frame_clone(black.get()));
            if (!picture)
                error = ff::mediaError("renderer", "cannot copy a frame", AVERROR(ENOMEM));
        }
        if (!picture) return false;
        picture->pts = tick;
        picture->time_base = av_inv_q(fps);
        // Frame types from the source would force keyframes on an encoder.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        out.frame = std::move(picture);
        out.time = t;
        ++tick;
        return true;
    }
};

std::unique_ptr<VideoRenderer> VideoRenderer::create(const Options& options,
                                                     std::optional<BLError>& error) {
    ff::ensureInitialised();
    error.reset();
    if (!options.asset) {
        error = ff::mediaError("renderer", "no asset to render");
        return nullptr;
    }
    const std::vector<AssetTrack> videoTracks =
        options.asset->tracksWithMediaType(MediaType::Video);
    if (videoTracks.empty()) return nullptr;

    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if ((error = resolveTrack(*options.asset, videoTracks[0].trackID, options.range, impl->pieces)))
        return nullptr;

    const std::optional<VideoComposition>& vc = options.composition;
    const QSizeF asked =
        vc && !vc->renderSize.isEmpty() ? vc->renderSize : videoTracks[0].presentationSize();
    impl->size = evenSize(asked);

    // The first piece is opened now so that a file that cannot be read fails
    // here, and so that its frame rate is known.
    if (!impl->pieces.empty()) {
        const TimelinePiece& first = impl->pieces.front();
        if ((error = impl->reposition(first, first.source.start + kPickSlack))) return nullptr;
    }
    if (vc && vc->frameDuration.isNumeric() && vc->frameDuration.value > 0) {
        av_reduce(&impl->fps.num, &impl->fps.den, vc->frameDuration.timescale,
                  vc->frameDuration.value, INT32_MAX);
    } else {
        if (impl->decoder.isOpen()) {
            impl->fps = impl->decoder.frameRate();
            impl->seamRate = impl->decoder.guessedFrameRate();
        }
        impl->sourceTimes = options.sourceTimes;
    }

    // Ticks k with k / fps < duration: ceil(duration x fps), exactly.
    const MediaTime& d = options.range.duration;
    const i128 num = i128(d.value) * impl->fps.num;
    const i128 den = i128(d.timescale) * impl->fps.den;
    impl->frameCount = static_cast<int64_t>((num + den - 1) / den);

    if ((error = impl->makeBlack())) return nullptr;
    return std::unique_ptr<VideoRenderer>(new VideoRenderer(std::move(impl)));
}

VideoRenderer::VideoRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoRenderer::~VideoRenderer() = default;

QSize VideoRenderer::outputSize() const {
    return impl_->size;
}
AVRational VideoRenderer::frameRate() const {
    return impl_->fps;
}
int64_t VideoRenderer::frameCount() const {
    return impl_->frameCount;
}
AVRational VideoRenderer::timeBase() const {
    return impl_->sourceTimes ? kSourceTimesBase : av_inv_q(impl_->fps);
}
bool VideoRenderer::next(RenderedVideoFrame& out) {
    return impl_->next(out);
}
const std::optional<BLError>& VideoRenderer::error() const {
    return impl_->error;
}

}  // namespace brindle
