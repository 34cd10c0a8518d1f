/*
 * Converts decoded frames to RGB images through a small pool: convert scales into an image from
 * take, then hands it back to the pool with keep, so a later frame of the same size reuses its
 * buffer once no one else holds it.
 */
#include "PictureConverter.h"

namespace brindle {

QImage PictureConverter::take(int width, int height) {
    for (QImage& image : images_) {
        // Held by the pool alone: no queue or sink shows it any more.
        if (image.isDetached() && image.width() == width && image.height() == height) {
            QImage out = std::move(image);
            // Empties the slot, so keep can fill it again.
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
    // With the pool full, the image is simply not kept.
    if (images_.size() < maxImages_) images_.push_back(image);
}

QImage PictureConverter::convert(const AVFrame* f, QSize drawn) {
    int w = f->width, h = f->height;
    // Only shrinks, and only when the drawn size is smaller on both sides and at least 2 by 2; a
    // 1920x1080 frame drawn at 960x540 scales to 960x540.
    if (drawn.width() >= 2 && drawn.height() >= 2 && drawn.width() < w && drawn.height() < h) {
        w = drawn.width();
        h = drawn.height();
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
