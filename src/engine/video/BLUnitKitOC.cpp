#include "BLUnitKitOC.h"

#include "JobRecorder.h"

#include <QFile>

#include <cmath>
#include <cstdio>

#include "GifWriter.h"
#include "ImageGenerator.h"

namespace brindle {

namespace {

constexpr int32_t kNanoseconds = 1000000000;
// The generator may return a decoded frame this close to the time asked for
// instead of decoding on to the exact one.
constexpr MediaTime kTolerance(10000000, kNanoseconds);
constexpr int kMaxFrames = 600;
constexpr int kShortRangeFrames = 6;

MediaTime atSeconds(double seconds) {
    return MediaTime::fromSeconds(seconds, kNanoseconds);
}

}  // namespace

float BLUnitKitOC::frameRate(float L) {
    if (L <= 30) return 6;
    if (L <= 60) return 5;
    if (L <= 120) return 4;
    if (L <= 180) return 3;
    if (L <= 300) return 2;
    if (L < 600) return 0.5f;
    return float(kMaxFrames) / L;
}

int BLUnitKitOC::frameCount(float L) {
    // 600 / L x L need not come back to exactly 600 in single precision, and
    // truncating 599.99994 would lose a frame.
    if (L >= 600) return kMaxFrames;
    return int(frameRate(L) * L);
}

namespace {

// The plan both the conversion and what the panel says follow: the frames'
// times, and the time between two of them.
struct SamplingPlan {
    std::vector<double> times;
    double interval = 0;
};

SamplingPlan samplingPlan(double D, const TimeRange& timeRange) {
    SamplingPlan plan;
    const float S = float(timeRange.start.seconds());
    const float L = std::floor(float(timeRange.duration.seconds()));
    const int N = std::isfinite(L) && L > 0 ? BLUnitKitOC::frameCount(L) : 0;
    if (N >= 1) {
        const float step = L / float(N);
        const float lastSecond = float(std::floor(D));
        plan.interval = double(step);
        for (int i = 0; i < N; ++i) {
            const float t = S + float(i) * step;
            if (t > S + L || t > lastSecond) break;
            plan.times.push_back(double(t));
        }
    } else {
        // Under a second: a few frames over the whole movie.
        plan.interval = std::isfinite(D) && D > 0 ? D * 0.2 : 0;
        for (int k = 0; k < kShortRangeFrames; ++k) plan.times.push_back(D * k * 0.2);
    }
    return plan;
}

}  // namespace

std::vector<double> BLUnitKitOC::frameTimes(double movieSeconds, const TimeRange& timeRange) {
    return samplingPlan(movieSeconds, timeRange).times;
}

double BLUnitKitOC::samplingInterval(double movieSeconds, const TimeRange& timeRange) {
    return samplingPlan(movieSeconds, timeRange).interval;
}

QSizeF BLUnitKitOC::maximumFrameSize(const QSizeF& uprightSize, double factor) {
    return uprightSize * factor;
}

void BLUnitKitOC::convertVAssetToGif(const std::shared_ptr<const Asset>& asset,
                                     const TimeRange& timeRange,
                                     const std::shared_ptr<BLBool>& stop, double factor,
                                     double delayTime, int loop, const QUrl& saveURL, bool isAPNG,
                                     const ScheduleHandler& Schedule, const FinishHandler& Finish,
                                     BLError* error, int quality) {
    auto finish = [&](bool ok) {
        if (Finish) Finish(ok);
    };
    RecordedJob recorded;
    recorded.kind = "gif";
    recorded.asset = asset;
    recorded.range = timeRange;
    recorded.factor = factor;
    recorded.delay = delayTime;
    recorded.loop = loop;
    recorded.destination = saveURL;
    if (recordJob(recorded)) {
        if (error) *error = BLError::stopped();
        finish(false);
        return;
    }
    auto fail = [&](BLError e) {
        if (error) *error = std::move(e);
        finish(false);
    };
    if (isAPNG) return fail(BLError::operationFailed("animated PNG is not written; use GIF"));
    if (!saveURL.isLocalFile()) return fail(BLError::operationFailed("no destination file"));
    // The destination was checked by the job that runs this conversion.
    const std::string path = QFile::encodeName(saveURL.toLocalFile()).toStdString();
    const double D = asset ? asset->duration().seconds() : 0;
    const SamplingPlan plan = samplingPlan(D, timeRange);
    const float L = std::floor(float(timeRange.duration.seconds()));
    const bool regular = std::isfinite(L) && L > 0;
    const int N = regular ? frameCount(L) : 0;

    ImageGenerator generator(asset);
    generator.appliesPreferredTrackTransform = true;
    generator.requestedTimeToleranceBefore = kTolerance;
    generator.requestedTimeToleranceAfter = kTolerance;
    if (stop) generator.stopToken = stop->token();

    GifWriter writer;
    writer.setQuality(quality);
    if (!writer.open(saveURL.toLocalFile(), loop))
        return fail(BLError::outputFailed(path, "create", writer.errorString().toStdString()));

    if (asset) {
        const auto tracks = asset->tracksWithMediaType(MediaType::Video);
        if (!tracks.empty())
            generator.maximumSize = maximumFrameSize(tracks.front().presentationSize(), factor);
    }

    for (size_t i = 0; i < plan.times.size(); ++i) {
        // The few frames of a short range are all taken, as ever.
        if (regular && stop && stop->boolValue()) break;
        const QImage image = generator.copyImageAtTime(atSeconds(plan.times[i]));
        if (image.isNull()) continue;  // a frame that cannot be made is left out
        if (!writer.addImage(image, delayTime)) break;
        if (regular && Schedule) Schedule(double(i) / N);
    }
    if (writer.finish()) return finish(true);
    if (!writer.errorString().isEmpty())
        return fail(BLError::outputFailed(path, "write", writer.errorString().toStdString()));
    fail(BLError::operationFailed(stop && stop->boolValue()
                                      ? "stopped before the first frame"
                                      : "no frame of the movie could be decoded"));
}

}  // namespace brindle
