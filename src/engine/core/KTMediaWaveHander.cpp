#include "KTMediaWaveHander.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Asset.h"
#include "Background.h"
#include "SoundFileDecoder.h"
#include "TrackTimeline.h"

namespace brindle {

namespace {

// Columns per second of sound below a minute; a minute or more gets this
// many columns in all.
constexpr double kColumnsPerSecond = 30;
constexpr double kColumnsForLongSound = 600;
constexpr double kLongSoundSeconds = 60;

// Where the columns fall for a sound of `frames` frames.
struct Layout {
    double seconds = 0;
    double columnsPerSecond = 0;
    int64_t step = 1;  // frames from one column to the next
};

Layout layoutFor(int64_t frames, double rate) {
    Layout l;
    l.seconds = static_cast<double>(frames) / rate;
    l.columnsPerSecond =
        l.seconds < kLongSoundSeconds ? kColumnsPerSecond : kColumnsForLongSound / l.seconds;
    l.step = std::max<int64_t>(1, static_cast<int64_t>(rate / l.columnsPerSecond));
    return l;
}

// The sample of the loudest channel at one frame, with its sign.
template <typename SampleAt>
float loudest(int channels, SampleAt sampleAt) {
    float v = sampleAt(0);
    for (int c = 1; c < channels; ++c) {
        const float s = sampleAt(c);
        if (std::abs(s) > std::abs(v)) v = s;
    }
    return v;
}

// Of two values in time order, the one of larger magnitude; the earlier on a tie.
inline float louder(float earlier, float later) {
    return std::abs(later) > std::abs(earlier) ? later : earlier;
}

// The outline from one value per column.
QList<QPointF> outline(const std::vector<float>& columns, const Layout& l, double width,
                       double height) {
    const double mid = height / 2;
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(columns.size()) * 2 + 2);
    points.append(QPointF(0, mid));
    double x = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        const float v = columns[k];
        const double a = v > 1 ? mid : v < -1 ? -mid : mid * v;
        x = static_cast<double>(k) * width / (l.seconds * l.columnsPerSecond);
        points.append(QPointF(x, mid + a));
        points.append(QPointF(x, mid - a));
    }
    points.append(QPointF(x, mid));
    return points;
}

std::string localPath(const QUrl& url) {
    return (url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString();
}

// Keeps the column values for every step the sound's length may turn out to
// give, so one pass over the file serves whatever the exact length is. A
// column's value is its loudest frame's (the frames of [k step, (k + 1) step)),
// so a peak anywhere in the column shows. The frames come in pieces no longer
// than the smallest step: each piece holds at most one column start per step,
// and its running loudest from the left and from the right give any step's
// share of it at once, so the work per frame does not grow with the steps.
class ColumnPicker {
  public:
    ColumnPicker(int64_t minSteps, int64_t maxSteps, int64_t extraStep) {
        for (int64_t s = std::max<int64_t>(1, minSteps); s <= maxSteps; ++s)
            picks_.push_back({s, {}});
        if (extraStep > 0 && !has(extraStep)) picks_.push_back({extraStep, {}});
        std::sort(picks_.begin(), picks_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        piece_ = picks_.empty() ? 1 : picks_.front().first;
    }
    bool has(int64_t step) const { return find(step) != picks_.end(); }
    void reserve(int64_t step, size_t columns) {
        if (auto it = find(step); it != picks_.end()) it->second.values.reserve(columns);
    }
    std::vector<float> take(int64_t step) {
        auto it = find(step);
        return it == picks_.end() ? std::vector<float>{} : std::move(it->second.values);
    }
    // Floats held besides the column values.
    int64_t heldSamples() const {
        return static_cast<int64_t>(fromLeft_.capacity() + fromRight_.capacity());
    }
    int64_t columnSamples() const {
        int64_t n = 0;
        for (const auto& [step, pick] : picks_) n += static_cast<int64_t>(pick.values.capacity());
        return n;
    }

    // `frames` frames from frame `at` on; `loudAt(i)` is the loudest channel's
    // sample of frame at + i.
    template <typename LoudAt>
    void add(int64_t at, int frames, LoudAt loudAt) {
        if (picks_.size() == 1) {
            // One step: frame by frame, nothing held.
            Pick& pick = picks_.front().second;
            const int64_t step = picks_.front().first;
            for (int i = 0; i < frames; ++i) {
                const float v = loudAt(i);
                if (at + i == pick.next) {
                    pick.values.push_back(v);
                    pick.next += step;
                } else {
                    pick.values.back() = louder(pick.values.back(), v);
                }
            }
            return;
        }
        for (int p = 0; p < frames;) {
            const int n = static_cast<int>(std::min<int64_t>(piece_, frames - p));
            addPiece(at + p, n, [&](int i) { return loudAt(p + i); });
            p += n;
        }
    }

  private:
    template <typename LoudAt>
    void addPiece(int64_t at, int n, LoudAt loudAt) {
        fromLeft_.resize(static_cast<size_t>(n));
        fromRight_.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) fromRight_[size_t(i)] = loudAt(i);
        float v = fromLeft_[0] = fromRight_[0];
        for (int i = 1; i < n; ++i) fromLeft_[size_t(i)] = v = louder(v, fromRight_[size_t(i)]);
        v = fromRight_[size_t(n - 1)];
        for (int i = n - 2; i >= 0; --i)
            fromRight_[size_t(i)] = v = louder(fromRight_[size_t(i)], v);
        const int64_t end = at + n;
        for (auto& [step, pick] : picks_) {
            if (pick.next >= end) {
                // No column starts here: all of it is the open column's.
                pick.values.back() = louder(pick.values.back(), fromRight_[0]);
                continue;
            }
            const auto i = static_cast<size_t>(pick.next - at);
            if (i > 0) pick.values.back() = louder(pick.values.back(), fromLeft_[i - 1]);
            pick.values.push_back(fromRight_[i]);
            pick.next += step;
        }
    }

    struct Pick {
        int64_t next = 0;  // the first frame of the next column
        std::vector<float> values;
    };
    using Picks = std::vector<std::pair<int64_t, Pick>>;  // by step, ascending
    Picks::iterator find(int64_t step) {
        return std::find_if(picks_.begin(), picks_.end(), [&](auto& p) { return p.first == step; });
    }
    Picks::const_iterator find(int64_t step) const {
        return std::find_if(picks_.begin(), picks_.end(), [&](auto& p) { return p.first == step; });
    }
    Picks picks_;
    int64_t piece_ = 1;
    std::vector<float> fromLeft_, fromRight_;
};

// Decodes the file once, picking the columns of every step in [minStep,
// maxStep] and of `extraStep`; the frame count and rate in `frames`, `rate`.
bool pickColumns(const std::string& path, ColumnPicker& picker, int64_t& frames, double& rate,
                 const StopToken& stop) {
    std::string error;
    SoundDecodeOptions options;
    options.stop = stop;
    auto decoder = SoundFileDecoder::open(path, error, options);
    if (!decoder) return false;
    rate = decoder->sampleRate();
    frames = 0;
    const float* const* planes = nullptr;
    for (;;) {
        const int n = decoder->next(planes);
        if (n < 0) return false;
        if (n == 0) return true;
        const int channels = decoder->channels();
        picker.add(frames, n,
                   [&](int i) { return loudest(channels, [&](int c) { return planes[c][i]; }); });
        frames += n;
    }
}

// Mix frames read at a time by the asset form.
constexpr int kStreamBlockFrames = 4096;

// The format an export of `asset` writes its sound in, where `wanted` leaves
// it open: the highest rate and the most channels among the pieces of its
// sound tracks (the tracks' own where none resolves), at most eight channels.
AudioRenderFormat exportFormat(const Asset& asset, AudioRenderFormat wanted) {
    int rate = 0, channels = 0;
    const std::vector<AssetTrack> tracks = asset.tracksWithMediaType(MediaType::Audio);
    const TimeRange all(MediaTime::zero(), asset.duration());
    for (const auto& t : tracks) {
        std::vector<TimelinePiece> pieces;
        if (resolveTrack(asset, t.trackID, all, pieces)) continue;
        for (const TimelinePiece& piece : pieces) {
            if (!piece.track) continue;
            rate = std::max(rate, piece.track->sampleRate);
            channels = std::max(channels, piece.track->channelCount);
        }
    }
    if (rate <= 0 || channels <= 0)
        for (const auto& t : tracks) {
            if (!rate) rate = t.sampleRate;
            channels = std::max(channels, t.channelCount);
        }
    if (wanted.sampleRate <= 0) wanted.sampleRate = std::max(rate, 0);
    if (wanted.channels <= 0) wanted.channels = std::clamp(channels, 0, 8);
    return wanted;
}

}  // namespace

KTWaveChannels KTMediaWaveHander::loadChannels(const QUrl& url) {
    KTWaveChannels out;
    int rate = 0;
    std::string error;
    if (!SoundFileDecoder::decodeWhole(localPath(url), out.channels, rate, error) ||
        out.channels.empty()) {
        out.channels.clear();
        return out;
    }
    out.sampleRate = rate;
    return out;
}

QList<QPointF> KTMediaWaveHander::wavePoints(const std::vector<std::vector<float>>& channels,
                                             double sampleRate, double width, double height) {
    // Without a sample rate there is no time axis to lay columns on.
    if (channels.empty() || !(sampleRate > 0)) return {};
    const int64_t frames = static_cast<int64_t>(channels.front().size());
    const Layout l = layoutFor(frames, sampleRate);
    const int count = static_cast<int>(channels.size());
    std::vector<float> columns;
    columns.reserve(static_cast<size_t>(frames / l.step + 1));
    for (int64_t start = 0; start < frames; start += l.step) {
        const int64_t end = std::min(frames, start + l.step);
        float v = 0;
        for (int64_t i = start; i < end; ++i) {
            const float s = loudest(count, [&](int c) {
                // A channel shorter than the first has nothing to add at its end.
                const auto& ch = channels[static_cast<size_t>(c)];
                return i < static_cast<int64_t>(ch.size()) ? ch[static_cast<size_t>(i)] : 0.0f;
            });
            v = i == start ? s : louder(v, s);
        }
        columns.push_back(v);
    }
    return outline(columns, l, width, height);
}

QList<QPointF> KTMediaWaveHander::streamWavePoints(const QUrl& url, double width, double height,
                                                   const StopToken& stop) {
    const std::string path = localPath(url);
    std::string error;
    int64_t estimate = 0;
    double rate = 0;
    {
        auto decoder = SoundFileDecoder::open(path, error);
        if (!decoder) return {};
        estimate = decoder->estimatedFrames();
        rate = decoder->sampleRate();
    }
    // The track's length (the asset's, measured when the container states
    // none) is close to the decoded one but not always equal, so the steps of
    // every length within a margin of it are picked at once.
    const int64_t margin = std::max<int64_t>(static_cast<int64_t>(2 * rate), estimate / 500);
    const int64_t lo = std::max<int64_t>(0, estimate - margin);
    const int64_t hi = estimate + margin;
    const auto longFrom = static_cast<int64_t>(std::ceil(kLongSoundSeconds * rate));
    const int64_t shortStep = lo < longFrom ? layoutFor(lo, rate).step : 0;
    int64_t minStep = 1, maxStep = 0;  // none
    if (estimate > 0 && hi >= longFrom) {
        minStep = layoutFor(std::max(lo, longFrom), rate).step - 1;
        maxStep = layoutFor(hi, rate).step + 1;
    }

    int64_t frames = 0;
    ColumnPicker picker(minStep, maxStep, shortStep);
    if (!pickColumns(path, picker, frames, rate, stop)) return {};
    Layout l = layoutFor(frames, rate);
    if (!picker.has(l.step)) {
        // The length was not what the file said: once more, knowing it.
        ColumnPicker exact(0, -1, l.step);
        int64_t again = 0;
        if (!pickColumns(path, exact, again, rate, stop) || again != frames) return {};
        return outline(exact.take(l.step), l, width, height);
    }
    return outline(picker.take(l.step), l, width, height);
}

QList<QPointF> KTMediaWaveHander::streamWavePoints(const std::shared_ptr<const Asset>& asset,
                                                   double width, double height,
                                                   const KTWaveStreamOptions& options) {
    if (!asset) return {};
    AudioRenderer::Options render;
    render.asset = asset;
    render.range = TimeRange(MediaTime::zero(), asset->duration());
    render.format = exportFormat(*asset, options.format);
    render.stop = options.stop;
    std::optional<BLError> error;
    const auto renderer = AudioRenderer::create(render, error);
    if (!renderer) return {};
    const AudioRenderFormat format = renderer->format();
    if (format.channels <= 0 || format.sampleRate <= 0) return {};

    // The renderer says the mix's exact length up front, so the columns are
    // known before the first block: one pass, nothing kept but their values.
    KTWaveStreamStats stats;
    stats.totalFrames = renderer->frameCount();
    const Layout l = layoutFor(stats.totalFrames, format.sampleRate);
    ColumnPicker picker(0, -1, l.step);
    picker.reserve(l.step, static_cast<size_t>(stats.totalFrames / l.step + 1));
    std::vector<float> block(static_cast<size_t>(kStreamBlockFrames) * format.channels);
    for (;;) {
        if (options.stop.stopRequested()) return {};
        const int n = renderer->read(block.data(), kStreamBlockFrames);
        if (n <= 0) break;
        picker.add(stats.framesRead, n, [&](int i) {
            const float* frame = block.data() + static_cast<ptrdiff_t>(i) * format.channels;
            return loudest(format.channels, [&](int c) { return frame[c]; });
        });
        stats.framesRead += n;
        stats.peakHeldSamples =
            std::max(stats.peakHeldSamples, static_cast<int64_t>(block.capacity()) +
                                                picker.heldSamples() + picker.columnSamples());
        if (options.afterBlock) options.afterBlock(stats);
    }
    if (options.stop.stopRequested() || renderer->error()) return {};
    // A mix that ended short would lay its columns on the wrong time axis.
    if (stats.framesRead != stats.totalFrames) return {};
    return outline(picker.take(l.step), l, width, height);
}

QPainterPath KTMediaWaveHander::wavePathFor(const QList<QPointF>& unitPoints, double areaWidth,
                                            double areaHeight, double margin) {
    const double w = std::max(0.0, areaWidth);
    const double h = std::max(0.0, areaHeight);
    // The outline's y grows upwards from the area's bottom; Qt's downwards from its top.
    QPainterPath path(QPointF(-margin, h / 2));
    for (const QPointF& p : unitPoints) path.lineTo(p.x() * w, h - p.y() * h);
    path.lineTo(w + 2 * margin, h / 2);
    return path;
}

// What the runner and its background work share. `mutex` guards `receiver`
// and `stop`, the only fields the working threads touch besides `working`;
// the rest belongs to the context's thread.
struct KTWaveStreamRunner::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;  // null once the context or the runner is gone
    StopToken stop;               // the running request's
    std::atomic<int> working{0};

    quint64 generation = 0;
    bool loading = false;
    Done done;  // the latest request's
};

namespace {

// Lives on the context's thread as its child, so results are posted to it and
// run there; its end (with the context, or the runner's) closes the mailbox,
// and Qt drops what was posted to it and not yet run.
class WaveStreamReceiver final : public QObject {
  public:
    WaveStreamReceiver(QObject* context, std::shared_ptr<KTWaveStreamRunner::Shared> shared)
        : QObject(context), shared_(std::move(shared)) {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver = this;
    }
    ~WaveStreamReceiver() override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->receiver == this) shared_->receiver = nullptr;
        shared_->stop.requestStop();
    }

  private:
    std::shared_ptr<KTWaveStreamRunner::Shared> shared_;
};

}  // namespace

KTWaveStreamRunner::KTWaveStreamRunner(QObject* context) : shared_(std::make_shared<Shared>()) {
    if (context) new WaveStreamReceiver(context, shared_);
}

KTWaveStreamRunner::~KTWaveStreamRunner() {
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        receiver = shared_->receiver;
        shared_->receiver = nullptr;
        shared_->stop.requestStop();
    }
    shared_->done = nullptr;
    shared_->loading = false;
    // Later, so that a runner ended from inside `done` does not delete the
    // object whose event is being handled.
    if (receiver) receiver->deleteLater();
}

quint64 KTWaveStreamRunner::request(std::shared_ptr<const Asset> asset, double width, double height,
                                    Done done, const AudioRenderFormat& format) {
    const StopToken stop = StopToken::create();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop.requestStop();
        shared_->stop = stop;
    }
    const quint64 generation = ++shared_->generation;
    shared_->done = std::move(done);
    shared_->loading = true;
    shared_->working.fetch_add(1);
    runInBackground([shared = shared_, generation, asset = std::move(asset), width, height, stop,
                     format, observer = observer_] {
        KTWaveStreamOptions options;
        options.format = format;
        options.stop = stop;
        if (observer)
            options.afterBlock = [&](const KTWaveStreamStats& s) { observer(generation, s); };
        QList<QPointF> points = KTMediaWaveHander::streamWavePoints(asset, width, height, options);
        {
            std::lock_guard lock(shared->mutex);
            if (shared->receiver && !stop.stopRequested()) {
                QMetaObject::invokeMethod(
                    shared->receiver,
                    [shared, generation, points = std::move(points)] {
                        // The context's thread: a newer request, a cancel or the
                        // runner's end since this one was made drops it.
                        if (generation != shared->generation || !shared->done) return;
                        const Done done = std::exchange(shared->done, nullptr);
                        shared->loading = false;
                        done(points);
                    },
                    Qt::QueuedConnection);
            }
        }
        shared->working.fetch_sub(1);
    });
    return generation;
}

void KTWaveStreamRunner::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop.requestStop();
    }
    ++shared_->generation;
    shared_->done = nullptr;
    shared_->loading = false;
}

bool KTWaveStreamRunner::isLoading() const {
    return shared_->loading;
}

quint64 KTWaveStreamRunner::generation() const {
    return shared_->generation;
}

int KTWaveStreamRunner::workingRequests() const {
    return shared_->working.load();
}

void KTWaveStreamRunner::setBlockObserver(BlockObserver observer) {
    observer_ = std::move(observer);
}

}  // namespace brindle
