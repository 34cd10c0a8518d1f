#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <vector>

namespace brindle {

// One frame of an animated GIF reduced to at most 256 colours.
struct IndexedFrame {
    std::vector<QRgb> palette;     // the frame's own colour table
    int transparentIndex = -1;     // the entry that keeps the pixel shown before; -1: none
    QRect area;                    // the part of the canvas the frame covers
    std::vector<uint8_t> indices;  // area.width() x area.height(), row by row
};

// Reduces pictures to the colours a GIF frame can hold.
//
// Each frame gets a palette of its own, built from the pixels that change
// (a shared palette must cover every frame and serves each one worse), by a
// variance-minimising median cut refined by a few rounds of k-means. Pixels
// are mapped with serpentine error diffusion (Sierra Lite); a pixel whose
// previously shown colour is as close as the palette's best (within a small
// margin) is left transparent, which keeps still areas still (no dither
// shimmer) and lets the LZW coder pack them into long runs.
class GifQuantizer {
  public:
    // `canvas`: what a viewer shows before this frame (RGB32, the same size as
    // `picture`), or null for the first frame.
    IndexedFrame quantize(const QImage& picture, const QImage* canvas);
    // Paints `frame` over `canvas` as a viewer would.
    static void paint(const IndexedFrame& frame, QImage& canvas);

  private:
    // The palette of the pixels `mask` marks (all when null).
    std::vector<QRgb> buildPalette(const QImage& picture, const QImage* mask, int colours);

    QImage previous_;                    // the picture of the previous frame
    std::vector<int16_t> nearestCache_;  // scratch space kept between frames
};

}  // namespace brindle
