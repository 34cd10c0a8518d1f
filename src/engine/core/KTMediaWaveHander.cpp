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
// give, so one pass over the file serves whatever the exact length is.
class ColumnPicker {
  public:
    ColumnPicker(int64_t minSteps, int64_t maxSteps, int64_t extraStep) {
        for (int64_t s = std::max<int64_t>(1, minSteps); s <= maxSteps; ++s) picks_[s];
        if (extraStep > 0) picks_[extraStep];
    }
    bool has(int64_t step) const { return picks_.count(step) != 0; }
    std::vector<float> take(int64_t step) { return std::move(picks_[step].values); }

    // A block of `frames` frames that starts at frame `at`.
    void add(const float* const* planes, int channels, int64_t at, int frames) {
        const int64_t end = at + frames;
        for (auto& [step, pick] : picks_) {
            for (; pick.next < end; pick.next += step) {
                const int64_t i = pick.next - at;
                pick.values.push_back(loudest(channels, [&](int c) { return planes[c][i]; }));
            }
        }
    }

  private:
    struct Pick {
        int64_t next = 0;  // the next frame that starts a column
        std::vector<float> values;
    };
    std::map<int64_t, Pick> picks_;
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
        picker.add(planes, decoder->channels(), frames, n);
        frames += n;
    }
}

// Mix frames read at a time by the asset form.
constexpr int kStreamBlockFrames = 4096;

// The format an export of `asset` writes its sound in, where `wanted` leaves
// it open: the first sound track's rate and the most channels any track
// states (a composition's track states its first piece's), at most eight.
AudioRenderFormat exportFormat(const Asset& asset, AudioRenderFormat wanted) {
    int rate = 0, channels = 0;
    for (const auto& t : asset.tracksWithMediaType(MediaType::Audio)) {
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
    for (int64_t i = 0; i < frames; i += l.step)
        columns.push_back(loudest(count, [&](int c) {
            // A channel shorter than the first has nothing to add at its end.
            const auto& ch = channels[static_cast<size_t>(c)];
            return i < static_cast<int64_t>(ch.size()) ? ch[static_cast<size_t>(i)] : 0.0f;
        }));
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
    std::vector<float> columns;
    columns.reserve(static_cast<size_t>(stats.totalFrames / l.step + 1));
    std::vector<float> block(static_cast<size_t>(kStreamBlockFrames) * format.channels);
    int64_t next = 0;  // the next frame that starts a column
    for (;;) {
        if (options.stop.stopRequested()) return {};
        const int n = renderer->read(block.data(), kStreamBlockFrames);
        if (n <= 0) break;
        const int64_t end = stats.framesRead + n;
        for (; next < end; next += l.step) {
            const float* frame = block.data() + (next - stats.framesRead) * format.channels;
            columns.push_back(loudest(format.channels, [&](int c) { return frame[c]; }));
        }
        stats.framesRead = end;
        stats.peakHeldSamples = std::max(
            stats.peakHeldSamples, static_cast<int64_t>(block.capacity() + columns.capacity()));
        if (options.afterBlock) options.afterBlock(stats);
    }
    if (options.stop.stopRequested() || renderer->error()) return {};
    // A mix that ended short would lay its columns on the wrong time axis.
    if (stats.framesRead != stats.totalFrames) return {};
    return outline(columns, l, width, height);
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
