#pragma once

// Where a player puts its pictures: a widget on screen, or an off-screen
// recorder in tests and benchmarks.

#include <QImage>

#include <cstdint>

#include "MediaTime.h"

namespace brindle {

struct PlayerVideoFrame {
    QImage image;        // Format_RGB32, upright, at the sink's preferred size or the picture's own
    QSize pictureSize;   // the picture's own (upright) size
    MediaTime time;      // the item time the frame shows
    int64_t due_ns = 0;  // steady clock (ns) at which the frame was due
    int64_t shown_ns = 0;  // steady clock (ns) at which it was handed over
};

// Called on the player's presentation thread, never on the GUI thread; an
// implementation keeps the call short (store the picture, ask for a repaint).
class VideoSink {
  public:
    virtual ~VideoSink() = default;
    virtual void present(const PlayerVideoFrame& frame) = 0;
    // A frame that came too late to be worth showing was left out.
    virtual void dropped(const MediaTime& /*time*/) {}
    // The size the sink draws pictures at, so that a small view does not make
    // the player convert, and the GUI thread scale, a large picture every
    // frame. Empty: the picture's own size. Called on the presentation thread.
    virtual QSize preferredSize() const { return {}; }
};

// The steady clock the timings above are read from.
int64_t steadyNowNs();

}  // namespace brindle
