/*
 * Fills one track's output frames in order: silence in the gaps between spans, and frames from a
 * piece stream inside each span. A stream is created on entering a span and dropped once the
 * position passes its end, so only one piece decodes at a time. Because pos_ and next_ persist,
 * each call continues exactly where the last one stopped.
 */
#include "AudioTrackRenderer.h"

#include <algorithm>

namespace brindle {

AudioTrackRenderer::AudioTrackRenderer(std::vector<Span> spans, const AudioRenderConfig& out)
    : spans_(std::move(spans)), out_(out) {}

AudioTrackRenderer::~AudioTrackRenderer() = default;

bool AudioTrackRenderer::render(float* dst, int frames, std::optional<BLError>& error) {
    const int ch = out_.channels;
    while (frames > 0) {
        // Skipping a finished span also drops its stream, so the next span opens a fresh one.
        while (next_ < spans_.size() && spans_[next_].end <= pos_) {
            ++next_;
            current_.reset();
        }
        int n = frames;
        // With pos_ at 100 and the next span starting at 110, this writes 10 silent frames, and
        // the loop then enters the span.
        if (next_ == spans_.size() || pos_ < spans_[next_].first) {
            if (next_ < spans_.size())
                n = static_cast<int>(std::min<int64_t>(n, spans_[next_].first - pos_));
            std::fill_n(dst, static_cast<size_t>(n) * ch, 0.0f);
        } else {
            const Span& span = spans_[next_];
            if (!current_)
                current_ = std::make_unique<AudioPieceStream>(span.piece, span.first,
                                                              span.end - span.first, out_);
            // Capping at the span's end means the stream is asked for exactly its length across
            // all calls.
            n = static_cast<int>(std::min<int64_t>(n, span.end - pos_));
            if (!current_->read(dst, n, error)) return false;
        }
        dst += static_cast<size_t>(n) * ch;
        frames -= n;
        pos_ += n;
    }
    return true;
}

}  // namespace brindle
