#pragma once

#include <QRectF>
#include <QSizeF>

#include "MediaTime.h"

namespace brindle {

// How the picture of an export is processed frame by frame. Sizes are those
// of the upright picture (every frame is first turned upright through its
// track's preferred transform).
struct VideoComposition {
    enum class Handler {
        None,   // one plain instruction: frames fitted into the render size
        Crop,   // keep `cropArea` of each frame
        Scale,  // scale each frame by `factor`
    };

    Handler handler = Handler::None;
    // The size of the written picture, as asked for (may be fractional); the
    // encoder stage rounds it to even pixels.
    QSizeF renderSize;
    // Spacing of the written frames; invalid means the source's own frame rate.
    MediaTime frameDuration = MediaTime::invalid();

    // Crop and Scale: the picture size the handler was made for (W x H).
    QSizeF sourceSize;
    // Crop: the region to keep in W x H pixels, origin at the bottom-left.
    QRectF cropArea;
    // Scale: the factor the render size was made with.
    double factor = 1.0;
    // None: the range its single instruction covers.
    TimeRange instructionTimeRange;
};

}  // namespace brindle
