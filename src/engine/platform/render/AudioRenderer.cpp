#include "AudioRenderer.h"

#include <algorithm>
#include <vector>

#include "AudioPeakLimiter.h"
#include "AudioPieceStream.h"
#include "AudioTrackRenderer.h"
#include "FfmpegHandles.h"
#include "TrackTimeline.h"

namespace brindle {

// Everything here belongs to the thread that calls read(); the stop token is
// the only thing another thread touches.
struct AudioRenderer::Impl {
    AudioRenderConfig out;
    int64_t frameCount = 0;
    std::vector<std::unique_ptr<AudioTrackRenderer>> tracks;
    std::optional<BLError> error;
    bool stopped = false;  // stopped or failed: every later read yields nothing

    // The mix runs one limiter block ahead of what has been handed out:
    // `current` is the block being read (already through the limiter),
    // `ahead` the mixed block after it.
    std::unique_ptr<AudioPeakLimiter> limiter;
    int64_t mixed = 0;  // frames mixed so far
    std::vector<float> current;
    size_t currentHead = 0;  // frames of `current` already read
    std::vector<float> ahead;
    bool aheadReady = false;
    std::vector<float> scratch;

    bool mixBlock(std::vector<float>& dst) {
        const int n =
            static_cast<int>(std::min<int64_t>(limiter->blockFrames(), frameCount - mixed));
        const size_t samples = static_cast<size_t>(n) * out.channels;
        dst.resize(samples);
        if (n == 0) return true;
        // Tracks are summed at their own level: adding the first to nothing
        // would change nothing, so it is written in place.
        if (!tracks.front()->render(dst.data(), n, error)) return false;
        scratch.resize(samples);
        for (size_t t = 1; t < tracks.size(); ++t) {
            if (!tracks[t]->render(scratch.data(), n, error)) return false;
            for (size_t i = 0; i < samples; ++i) dst[i] += scratch[i];
        }
        mixed += n;
        return true;
    }

    // Turns `ahead` into the next readable block: mixes the block after it
    // and runs the limiter over it with that block as look-ahead.
    bool nextBlock() {
        if (!aheadReady) {
            if (!mixBlock(ahead)) return false;
            aheadReady = true;
        }
        current.swap(ahead);
        currentHead = 0;
        if (!mixBlock(ahead)) return false;
        limiter->process(current, ahead);
        return true;
    }
};

std::unique_ptr<AudioRenderer> AudioRenderer::create(const Options& options,
                                                     std::optional<BLError>& error) {
    error.reset();
    ff::ensureInitialised();
    if (!options.asset) {
        error = BLError::operationFailed("no asset to render the sound of");
        return nullptr;
    }
    if (!options.asset->isReadable()) {
        const auto* file = dynamic_cast<const FileAsset*>(options.asset.get());
        error = BLError::operationFailed(file ? file->path() +
                                                    ": cannot read the file: " + file->loadError()
                                              : "a source of the composition cannot be read");
        return nullptr;
    }
    const auto audioTracks = options.asset->tracksWithMediaType(MediaType::Audio);
    if (audioTracks.empty()) return nullptr;
    if (!options.range.isValid()) {
        error = BLError::operationFailed("the time range is not valid");
        return nullptr;
    }
    if (options.format.sampleRate < 0 || options.format.channels < 0 ||
        options.format.sampleRate > 768000 || options.format.channels > 64) {
        error = BLError::operationFailed("an output format that cannot be produced");
        return nullptr;
    }

    std::vector<std::vector<TimelinePiece>> resolved;
    int channels = 0;
    int firstRate = 0;
    for (const auto& track : audioTracks) {
        std::vector<TimelinePiece> pieces;
        if (auto err = resolveTrack(*options.asset, track.trackID, options.range, pieces)) {
            error = err;
            return nullptr;
        }
        if (firstRate == 0) firstRate = track.sampleRate;
        channels = std::max(channels, track.channelCount);
        for (const auto& p : pieces) {
            if (!p.file->isReadable()) {
                error = BLError::operationFailed(p.file->path() +
                                                 ": cannot read the file: " + p.file->loadError());
                return nullptr;
            }
            // A composition's track reports its first source; later sources
            // may carry more channels, which a mix down would lose.
            channels = std::max(channels, p.track->channelCount);
            if (firstRate == 0) firstRate = p.track->sampleRate;
        }
        resolved.push_back(std::move(pieces));
    }

    auto impl = std::make_unique<Impl>();
    impl->out.rate = options.format.sampleRate > 0 ? options.format.sampleRate
                                                   : (firstRate > 0 ? firstRate : 44100);
    impl->out.channels =
        options.format.channels > 0 ? options.format.channels : std::max(channels, 1);
    impl->out.algorithm = options.algorithm;
    impl->out.stop = options.stop;
    impl->out.shelf = options.shelf;
    impl->frameCount = sampleIndex(options.range.duration, impl->out.rate);
    impl->limiter = std::make_unique<AudioPeakLimiter>(impl->out.rate, impl->out.channels);

    for (auto& pieces : resolved) {
        std::vector<AudioTrackRenderer::Span> spans;
        int64_t lastEnd = 0;
        for (auto& p : pieces) {
            // Both ends go onto the sample grid the same way, so pieces that
            // meet on the timeline meet on the grid too.
            const int64_t first =
                std::clamp(sampleIndex(p.target.start, impl->out.rate), lastEnd, impl->frameCount);
            const int64_t end =
                std::clamp(sampleIndex(p.target.end(), impl->out.rate), first, impl->frameCount);
            if (end <= first) continue;
            spans.push_back({std::move(p), first, end});
            lastEnd = end;
        }
        impl->tracks.push_back(std::make_unique<AudioTrackRenderer>(std::move(spans), impl->out));
    }
    return std::unique_ptr<AudioRenderer>(new AudioRenderer(std::move(impl)));
}

AudioRenderer::AudioRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioRenderer::~AudioRenderer() = default;

AudioRenderFormat AudioRenderer::format() const {
    return {impl_->out.rate, impl_->out.channels};
}

int64_t AudioRenderer::frameCount() const {
    return impl_->frameCount;
}

const std::optional<BLError>& AudioRenderer::error() const {
    return impl_->error;
}

int AudioRenderer::read(float* interleaved, int maxFrames) {
    Impl& d = *impl_;
    if (d.stopped || maxFrames <= 0) return 0;
    const int ch = d.out.channels;
    int written = 0;
    while (written < maxFrames) {
        if (d.currentHead == d.current.size() / ch) {
            if (d.mixed == d.frameCount && d.aheadReady && d.ahead.empty()) break;
            if (d.out.stop.stopRequested() || !d.nextBlock()) {
                // A stopped render is not a failed one: no error.
                if (d.out.stop.stopRequested()) d.error.reset();
                d.stopped = true;
                return 0;
            }
            if (d.current.empty()) break;
        }
        const int n = std::min<int>(maxFrames - written,
                                    static_cast<int>(d.current.size() / ch - d.currentHead));
        std::copy_n(d.current.data() + d.currentHead * ch, static_cast<size_t>(n) * ch,
                    interleaved + static_cast<size_t>(written) * ch);
        d.currentHead += n;
        written += n;
    }
    return written;
}

}  // namespace brindle
