#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

namespace brindle {

// One frame of an animated GIF reduced to at most 256 colours.
struct IndexedFrame {
    std::vector<QRgb> palette;     // the frame's own colour table
    int transparentIndex = -1;     // the entry that keeps the pixel shown before; -1: none
    QRect area;                    // the part of the canvas the frame covers
    std::vector<uint8_t> indices;  // area.width() x area.height(), row by row
    // What the coder may trade: for each pixel of the area, the colour wanted
    // (the picture's) and the colour shown under it before this frame; and
    // how far (squared, summed over R, G, B) a pixel may be drawn from the
    // wanted colour when that makes the file smaller. 0: nothing is traded.
    std::vector<QRgb> wanted;
    std::vector<QRgb> under;
    int tolerance = 0;
};

// Colours to palette entries, for frames whose every colour has one.
class ColourTable {
  public:
    void clear() { slots_.fill(kEmpty); }
    // The entry of `c`, or -1.
    int find(QRgb c) const {
        for (uint32_t at = hash(c);; at = (at + 1) & kMask) {
            if (slots_[at] == kEmpty) return -1;
            if (uint32_t(slots_[at]) == (c & 0xffffffu)) return int(slots_[at] >> 32);
        }
    }
    void insert(QRgb c, int index) {
        uint32_t at = hash(c);
        while (slots_[at] != kEmpty) at = (at + 1) & kMask;
        slots_[at] = (uint64_t(index) << 32) | (c & 0xffffffu);
    }

  private:
    static constexpr uint32_t kSize = 1024;  // four times the most colours a frame holds
    static constexpr uint32_t kMask = kSize - 1;
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static uint32_t hash(QRgb c) { return ((c & 0xffffffu) * 2654435761u) >> 22; }
    std::array<uint64_t, kSize> slots_{};
};

// Reduces pictures to the colours a GIF frame can hold.
//
// Each frame gets a palette of its own, built from the pixels that change
// (a shared palette must cover every frame and serves each one worse), by a
// variance-minimising median cut over a 6-bit histogram refined by k-means;
// at full quality a frame of at most 255 colours (256 for the first) gets
// exactly its colours. Pixels are mapped with light serpentine error diffusion
// (Sierra Lite); a pixel whose previously shown colour is as close as the
// palette's best (or, below full quality, that barely moved and stays near
// what is shown) is left transparent, which keeps still areas still (no
// dither shimmer) and lets the LZW coder pack them into long runs. Below full
// quality the frame also tells the coder how far it may move a pixel to
// continue a string it already has (see IndexedFrame::tolerance).
class GifQuantizer {
  public:
    GifQuantizer() { setQuality(kDefaultQuality); }
    // `canvas`: what a viewer shows before this frame (RGB32, the same size as
    // `picture`), or null for the first frame.
    IndexedFrame quantize(const QImage& picture, const QImage* canvas);
    // 1 (smallest) to 100 (every frame as close as its palette allows; a frame
    // of at most 255 colours exactly).
    void setQuality(int quality);
    static constexpr int kDefaultQuality = 90;
    // Paints `frame` over `canvas` as a viewer would.
    static void paint(const IndexedFrame& frame, QImage& canvas);

  private:
    // The palette of the pixels `mask` marks (all when null).
    std::vector<QRgb> buildPalette(const QImage& picture, const QImage* mask, int colours);

    // What the quality gives: a pixel is left as shown when it moved less
    // than `stillStep_` (per channel) since the previous picture and lies
    // within `stillDrift_` of what is shown; how far the coder may move a
    // pixel to continue a string (squared, summed over R, G, B).
    int quality_ = kDefaultQuality;
    int stillStep_ = 0, stillDrift_ = 0;
    int tolerance_ = 0;
    QImage previous_;     // the picture of the previous frame
    bool exact_ = false;  // the palette holds every colour drawn
    ColourTable exactColours_;
    std::vector<int16_t> nearestCache_;  // scratch space kept between frames
};

}  // namespace brindle
