#include "PictureConverter.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindle {

namespace {

// One plane at half its size, each pixel the mean of a 2 x 2 block (the last
// row or column of an odd size, as chroma planes may have, counts twice).
void halvePlane(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstStride,
                int dstW, int dstH) {
    for (int y = 0; y < dstH; ++y) {
        const uint8_t* a = src + std::ptrdiff_t(std::min(2 * y, srcH - 1)) * srcStride;
        const uint8_t* b = src + std::ptrdiff_t(std::min(2 * y + 1, srcH - 1)) * srcStride;
        uint8_t* out = dst + std::ptrdiff_t(y) * dstStride;
        const int whole = std::min(dstW, srcW / 2);
        int x = 0;
#if defined(__SSE2__)
        // Sixteen at a time: rows averaged, then neighbours. Rounding twice
        // may give one more than the exact mean, which no one sees in a preview;
        // the decoded picture is cold in cache, so this pass is worth keeping short.
        const __m128i low = _mm_set1_epi16(0x00ff);
        for (; x + 16 <= whole; x += 16) {
            const auto* pa = reinterpret_cast<const __m128i*>(a + 2 * x);
            const auto* pb = reinterpret_cast<const __m128i*>(b + 2 * x);
            const __m128i r0 = _mm_avg_epu8(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
            const __m128i r1 = _mm_avg_epu8(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
            const __m128i h0 = _mm_avg_epu16(_mm_and_si128(r0, low), _mm_srli_epi16(r0, 8));
            const __m128i h1 = _mm_avg_epu16(_mm_and_si128(r1, low), _mm_srli_epi16(r1, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(h0, h1));
        }
#endif
        for (; x < whole; ++x)
            out[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        for (x = whole; x < dstW; ++x) {
            const int l = std::min(2 * x, srcW - 1), r = std::min(2 * x + 1, srcW - 1);
            out[x] = uint8_t((a[l] + a[r] + b[l] + b[r] + 2) >> 2);
        }
    }
}

// Halving an odd size would shift the picture by up to a pixel against a
// true shrink; such pictures (rare in 4:2:0 video) go to the scaler whole.
bool halvable(const AVFrame* f) {
    return (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) &&
           f->width % 2 == 0 && f->height % 2 == 0;
}

}  // namespace

const AVFrame* PictureConverter::halve(const AVFrame* f, int slot) {
    ff::Frame& half = halves_[slot];
    const int w = std::max(1, f->width / 2), h = std::max(1, f->height / 2);
    if (!half || half->width != w || half->height != h || half->format != f->format) {
        half.reset(av_frame_alloc());
        if (!half) return nullptr;
        half->format = f->format;
        half->width = w;
        half->height = h;
        if (av_frame_get_buffer(half.get(), 0) < 0) {
            half.reset();
            return nullptr;
        }
    }
    halvePlane(f->data[0], f->linesize[0], f->width, f->height, half->data[0], half->linesize[0], w,
               h);
    for (int p = 1; p < 3; ++p)
        halvePlane(f->data[p], f->linesize[p], (f->width + 1) / 2, (f->height + 1) / 2,
                   half->data[p], half->linesize[p], (w + 1) / 2, (h + 1) / 2);
    return half.get();
}

QImage PictureConverter::take(int width, int height) {
    for (QImage& image : images_) {
        // Held by the pool alone: no queue or sink shows it any more.
        if (image.isDetached() && image.width() == width && image.height() == height) {
            QImage out = std::move(image);
            image = QImage();
            return out;
        }
    }
    // A picture of a size no longer asked for makes room.
    for (QImage& image : images_)
        if (image.isDetached()) image = QImage();
    return QImage(width, height, QImage::Format_RGB32);
}

void PictureConverter::keep(const QImage& image) {
    for (QImage& slot : images_) {
        if (slot.isNull()) {
            slot = image;
            return;
        }
    }
    if (images_.size() < maxImages_) images_.push_back(image);
}

QImage PictureConverter::convert(const AVFrame* f, QSize drawn) {
    int w = f->width, h = f->height;
    if (drawn.width() >= 2 && drawn.height() >= 2 && drawn.width() < w && drawn.height() < h) {
        w = drawn.width();
        h = drawn.height();
    }
    // Shrinking by two or more: whole halvings first, which cost little, so
    // the general scaler (or its quick unscaled path) sees a small picture.
    int slot = 0;
    while (halvable(f) && w * 2 <= f->width && h * 2 <= f->height) {
        const AVFrame* half = halve(f, slot);
        if (!half) break;
        f = half;
        slot ^= 1;
    }
    sws_.reset(sws_getCachedContext(sws_.release(), f->width, f->height,
                                    static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_BGRA,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
    QImage out = take(w, h);
    if (!sws_ || out.isNull()) return QImage();
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    keep(out);
    return out;
}

}  // namespace brindle
