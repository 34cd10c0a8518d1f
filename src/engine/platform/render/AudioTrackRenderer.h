#pragma once

// Internal to the audio renderer: one track of the asset on the output
// timeline.

#include <memory>
#include <optional>
#include <vector>

#include "AudioPieceStream.h"
#include "BLError.h"
#include "TrackTimeline.h"

namespace brindle {

// A track's pieces in order, silence between them. Each piece is decoded
// only while the output is inside it. Used by one thread at a time (the
// renderer's reader); nothing in it is shared.
class AudioTrackRenderer {
  public:
    struct Span {
        TimelinePiece piece;
        int64_t first = 0;  // output frames [first, end)
        int64_t end = 0;
    };

    AudioTrackRenderer(std::vector<Span> spans, const AudioRenderConfig& out);
    ~AudioTrackRenderer();

    // Writes exactly `frames` frames; false on failure or a stop.
    bool render(float* dst, int frames, std::optional<BLError>& error);

  private:
    std::vector<Span> spans_;
    AudioRenderConfig out_;
    size_t next_ = 0;
    int64_t pos_ = 0;
    std::unique_ptr<AudioPieceStream> current_;
};

}  // namespace brindle
