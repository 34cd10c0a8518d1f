#include "TimelineFeeder.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>
#include <mutex>
#include <vector>

#include "Asset.h"
#include "BLSliderView.h"
#include "BLTimelineStrip.h"
#include "Background.h"
#include "CutPoints.h"
#include "ImageGenerator.h"

namespace brindle {

namespace {

std::mutex& makerMutex() {
    static std::mutex mutex;
    return mutex;
}

TimelineFeeder::PictureMaker& maker() {
    static TimelineFeeder::PictureMaker made;
    return made;
}

}  // namespace

// What the pool's work looks at to know whether it is still wanted. Its
// results go to the GUI thread through the application object (a strip may go
// meanwhile, and a pool thread must not touch it), where the strip is looked at.
struct TimelineFeeder::Shared {
    std::atomic<quint64> movie{0};    // the movie shown now
    std::atomic<quint64> request{0};  // the latest request for pictures
};

TimelineFeeder::TimelineFeeder(BLTimelineStrip* strip, BLSliderView* slider)
    : QObject(strip), strip_(strip), slider_(slider), shared_(std::make_shared<Shared>()) {
    strip->follow(slider);
    connect(strip, &BLTimelineStrip::picturesWanted, this, &TimelineFeeder::makePictures);
}

TimelineFeeder::~TimelineFeeder() {
    ++shared_->movie;
    stop_.requestStop();
}

void TimelineFeeder::setPictureMaker(PictureMaker made) {
    std::lock_guard lock(makerMutex());
    maker() = std::move(made);
}

void TimelineFeeder::clear() {
    ++shared_->movie;
    stop_.requestStop();
    asset_.reset();
    outline_.cancel();
    if (strip_) strip_->clear();
    if (slider_) slider_->setSnapPoints({});
}

void TimelineFeeder::load(std::shared_ptr<const Asset> asset) {
    clear();
    if (!asset || !strip_) return;
    const auto tracks = asset->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return;
    asset_ = asset;
    stop_ = StopToken::create();
    const AssetTrack& track = tracks.front();
    const QSizeF upright =
        track.preferredTransform.mapRect(QRectF(QPointF(), track.naturalSize)).size();
    strip_->setMovie(asset->duration().seconds(), upright.toSize());

    outline_.request(asset, 1, 1, [strip = strip_](const QList<QPointF>& points) {
        if (strip) strip->setOutline(points);
    });

    const quint64 movie = shared_->movie.load();
    const auto file = std::dynamic_pointer_cast<const FileAsset>(asset);
    if (!file) return;
    runInBackground(
        [file, track, shared = shared_, movie, stop = stop_, strip = strip_, slider = slider_] {
            if (shared->movie.load() != movie) return;
            std::vector<double> seconds;
            for (const MediaTime& t : cutPoints(*file, track, stop)) seconds.push_back(t.seconds());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared, movie, strip, slider, seconds] {
                    if (shared->movie.load() != movie) return;
                    if (strip) strip->setCutPoints(seconds);
                    if (slider) slider->setSnapPoints(seconds);
                },
                Qt::QueuedConnection);
        });
}

void TimelineFeeder::makePictures(const std::vector<double>& seconds, QSize size) {
    if (!asset_ || seconds.empty()) return;
    const quint64 movie = shared_->movie.load();
    const quint64 request = ++shared_->request;
    // A slot's picture may come from anywhere in its half of the span.
    const double tolerance =
        seconds.size() > 1 ? (seconds[1] - seconds[0]) / 2 : asset_->duration().seconds() / 2;
    PictureMaker made;
    {
        std::lock_guard lock(makerMutex());
        made = maker();
    }
    runInBackground([asset = asset_, seconds, size, tolerance, made, shared = shared_, movie,
                     request, stop = stop_, strip = strip_] {
        ImageGenerator generator(asset);
        generator.stopToken = stop;
        generator.maximumSize = QSizeF(size) * 2;  // sharp on a high-density screen
        generator.appliesPreferredTrackTransform = true;
        generator.requestedTimeToleranceBefore = MediaTime::fromSeconds(tolerance);
        generator.requestedTimeToleranceAfter = MediaTime::fromSeconds(tolerance);
        for (double t : seconds) {
            // A newer request or another movie: what this one would make is
            // no longer what the strip shows.
            if (shared->movie.load() != movie || shared->request.load() != request) return;
            const QImage image = made ? made(generator, t, tolerance)
                                      : generator.copyImageAtTime(MediaTime::fromSeconds(t));
            if (image.isNull()) continue;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared, movie, strip, t, image] {
                    if (strip && shared->movie.load() == movie) strip->setPicture(t, image);
                },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace brindle
