#pragma once

// Internal to the platform layer (export session, player): yields the picture
// of an asset or composition over a time range, frame by frame.

#include <QSize>

#include <memory>
#include <optional>

#include "Asset.h"
#include "BLError.h"
#include "DecoderShelf.h"
#include "FfmpegHandles.h"
#include "VideoComposition.h"

namespace brindle {

struct RenderedVideoFrame {
    ff::Frame frame;  // AV_PIX_FMT_YUV420P at the renderer's output size
    MediaTime time;   // from the start of the rendered range
};

// Renders the first video track of an asset at a constant frame rate: at each
// tick it shows the source frame on screen at that moment (the latest frame
// at or before it), so trims land on source frames and speed changes drop or
// repeat frames. Every frame is turned upright through its track's preferred
// transform, passed through the composition's handler (crop or scale), and
// fitted into the output size with black bars where the aspect differs.
// Stretches of the track with no media are black.
class VideoRenderer {
  public:
    struct Options {
        std::shared_ptr<const Asset> asset;
        TimeRange range;
        std::optional<VideoComposition> composition;
        StopToken stop;  // looked at once per frame
        // Playback: after a jump, pictures that cannot be the one shown and
        // that no other picture refers to are not decoded, so a seek reaches
        // its frame sooner. Off for exports.
        bool skipUnshownPictures = false;
        // Playback: decoders are taken from here and given back when the
        // renderer is done, so the next renderer of the item opens nothing.
        std::shared_ptr<DecoderShelf> shelf = nullptr;
    };

    // Null with `error` left empty when the asset has no video track; null
    // with `error` set when rendering cannot start.
    static std::unique_ptr<VideoRenderer> create(const Options& options,
                                                 std::optional<BLError>& error);
    ~VideoRenderer();

    // Even width and height: the composition's render size, or the upright
    // size of the first video track, rounded to the nearest even pixel.
    QSize outputSize() const;
    // The composition's frame duration, or the first source's frame rate.
    AVRational frameRate() const;
    // Frames the whole range yields.
    int64_t frameCount() const;

    // The next frame; false at the end of the range, when cancelled, or on a
    // failure (then `error()` says what failed).
    bool next(RenderedVideoFrame& out);
    const std::optional<BLError>& error() const;

    struct Impl;

  private:
    explicit VideoRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle
