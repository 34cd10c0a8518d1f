#pragma once

// The peak outline of a sound file for the waveform views: a zig-zag of
// vertical strokes, one per column, about 30 columns per second of sound, or
// about 600 in all for a minute or more.

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioRenderer.h"
#include "StopToken.h"

class QObject;

namespace brindle {

class Asset;

struct KTWaveChannels {
    std::vector<std::vector<float>> channels;  // one list of samples per channel
    double sampleRate = 0;
};

// What the streaming form over an asset has read and held so far: its memory
// is flat, whatever the length of the sound.
struct KTWaveStreamStats {
    int64_t totalFrames = 0;  // frames of the whole mix
    int64_t framesRead = 0;   // mix frames taken from the renderer so far
    // The most float samples the reduction held at once: its read block plus
    // the column values (the renderer's own few blocks are not counted).
    int64_t peakHeldSamples = 0;
};

struct KTWaveStreamOptions {
    // The mix's format. Zero fields take what an export of the asset writes
    // (unless its codec refuses that rate): the highest rate and the most
    // channels among the pieces of its sound tracks.
    AudioRenderFormat format;
    StopToken stop;  // looked at once per block
    // Called on the working thread after each block (progress, tests).
    std::function<void(const KTWaveStreamStats&)> afterBlock;
};

class KTMediaWaveHander {
  public:
    // The whole file decoded; no channels on any failure.
    static KTWaveChannels loadChannels(const QUrl& url);

    // The outline in a `width` x `height` area: starts at (0, height / 2),
    // then two points per column (the top and the bottom of its stroke), and
    // ends back at mid height. Each column's stroke is as tall as the largest
    // magnitude of any channel's sample over that column's frames (the
    // earliest on a tie gives the sign, which orders the stroke's two points),
    // so a loud tone fills the view; samples beyond full scale draw the full
    // height. Empty when there are no channels.
    static QList<QPointF> wavePoints(const std::vector<std::vector<float>>& channels,
                                     double sampleRate, double width, double height);

    // The same points as `wavePoints` on the decoded file, reduced while
    // decoding, so that even an hour of sound needs only a little memory.
    // Empty on any failure or when stopped.
    static QList<QPointF> streamWavePoints(const QUrl& url, double width, double height,
                                           const StopToken& stop = {});

    // The outline of what an asset plays (a file, or a composition such as
    // the joiner's or the mixer's): the renderer's mix from time zero to the
    // asset's duration, read block by block through the same reduction, so
    // the points equal those of `wavePoints` on the file an export of the
    // asset writes in the mix's format (up to the codec). Only one block and
    // the column values are held. Empty when the asset has no sound, cannot
    // be read, or `options.stop` was asked for. Any thread; the asset must not
    // change meanwhile (a rebuilt composition is a new one).
    static QList<QPointF> streamWavePoints(const std::shared_ptr<const Asset>& asset, double width,
                                           double height, const KTWaveStreamOptions& options = {});

    // The path BLAudioPlayerView draws for an outline computed in a 1 x 1
    // area (as the runner below is best asked): scaled to the waveform area
    // (`areaWidth` x `areaHeight`, the view less its margins), y turned to
    // grow downwards, from (-margin, mid height) to (areaWidth + 2 margin,
    // mid height). Hand it to the view's setWavePath.
    static QPainterPath wavePathFor(const QList<QPointF>& unitPoints, double areaWidth,
                                    double areaHeight, double margin);
};

// Computes outlines of assets on the engine's background pool for one view
// that always shows the latest, e.g. the joiner's progress view after each
// rebuild of its composition:
//
//   KTWaveStreamRunner outlines{this};            // a member of the tool
//   view->setWavePath(std::nullopt);              // "loading..."
//   view->setIsloading(true);
//   outlines.request(composition, 1, 1, [this](const QList<QPointF>& p) {
//       view->setIsInvalid(p.isEmpty());
//       view->setWavePath(KTMediaWaveHander::wavePathFor(
//           p, view->width() - 2 * BLAudioPlayerView::insetByDx, view->height() - 4,
//           BLAudioPlayerView::insetByDx));
//       view->setIsloading(false);
//   });
//
// The view keeps a holder's path as it is on a resize: keep the points and
// make the path again then. Asked for a 1 x 1 area, the points scale to any.
//
// - Make it, and call it, on the context's thread (the GUI thread); `done` runs
//   there too, from the event loop, never inside `request`. The runner may
//   be a member of the context. With a null context nothing is delivered.
// - Each request stops the one before it (its reading ends at its next block)
//   and its result is never delivered, even when it finished first: only the
//   latest request's `done` runs, at most once.
// - `done` gets the points (see `streamWavePoints` over an asset), or an empty
//   list when the asset has no sound or cannot be read ("Failed to load.").
// - Nothing is delivered once the context has been destroyed, or the runner
//   (both stop the running request), or after `cancel`.
class KTWaveStreamRunner {
  public:
    using Done = std::function<void(const QList<QPointF>& points)>;
    // Called on the working thread after each block of a request.
    using BlockObserver = std::function<void(quint64 generation, const KTWaveStreamStats&)>;

    explicit KTWaveStreamRunner(QObject* context);
    ~KTWaveStreamRunner();
    KTWaveStreamRunner(const KTWaveStreamRunner&) = delete;
    KTWaveStreamRunner& operator=(const KTWaveStreamRunner&) = delete;

    // Starts the outline of `asset` in a `width` x `height` area; returns the
    // request's generation, larger than any before. A null asset is delivered
    // as empty. `format`: as in KTWaveStreamOptions.
    quint64 request(std::shared_ptr<const Asset> asset, double width, double height, Done done,
                    const AudioRenderFormat& format = {});
    // Stops the running request; its result is dropped.
    void cancel();
    // A request has been made whose result has not been delivered yet.
    bool isLoading() const;
    quint64 generation() const;
    // Requests whose background work has not ended yet, stopped ones too.
    int workingRequests() const;
    // For progress or tests; applies to later requests.
    void setBlockObserver(BlockObserver observer);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    BlockObserver observer_;
};

}  // namespace brindle
