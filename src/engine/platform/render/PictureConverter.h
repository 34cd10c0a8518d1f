#pragma once

// Internal to the platform layer (the player): turns decoded pictures into
// RGB images for the screen, at the size they are drawn at (never larger
// than the picture), into a few recycled buffers: a fresh 8 MB image per
// frame would cost more in page faults than the conversion itself.

#include <QImage>
#include <QSize>

#include <cstddef>
#include <vector>

#include "FfmpegHandles.h"

namespace brindle {

class PictureConverter {
  public:
    // `pooled`: images in use at once (waiting, being drawn, on screen).
    explicit PictureConverter(std::size_t pooled) : maxImages_(pooled) {}

    // `frame` as RGB32, scaled down to fit `drawn` when that is smaller in
    // both directions; a null image when the conversion cannot be set up.
    QImage convert(const AVFrame* frame, QSize drawn);

  private:
    QImage take(int width, int height);
    void keep(const QImage& image);
    // `frame` at half its size in `slot`, or null when it cannot be made.
    const AVFrame* halve(const AVFrame* frame, int slot);

    const std::size_t maxImages_;
    // One thread (the player's conversion thread) uses a converter.
    ff::Sws sws_;
    std::vector<QImage> images_;
    ff::Frame halves_[2];  // reused from frame to frame
};

}  // namespace brindle
