/*
 * Draws an item's waveform from a peak outline computed off the GUI thread, with a dark sibling
 * widget stacked beneath it. `load` resets the view and starts a background outline job whose
 * result comes back through a queued call to `applyOutline`. `setVisibleRange` zooms by stretching
 * that outline and asks for a finer outline of just the visible part, which `applyPartOutline`
 * takes. Serial numbers and stop tokens let only the newest job of each kind count. `rebuildPath`
 * turns the 1 x 1 outline into a path, `waveImage` caches its stroke, and `paintEvent` tints a
 * copy of that picture for progress and selection.
 */
#include "BLAudioPlayerView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "BLModel.h"
#include "Background.h"
#include "Composition.h"
#include "KTMediaWaveHander.h"
#include "PartFont.h"

namespace brindle {

namespace {

constexpr double kInsetDy = 2;
const QColor kWaveColor(255, 0, 0);
const QColor kPlayedColor(0, 122, 255);
const QColor kOutsideColor(128, 128, 128);
const QColor kBackColor(50, 50, 50);

double finiteOr0(double v) {
    return std::isfinite(v) ? v : 0;
}

// item time / item duration; 0 for a zero or unknown duration.
double fractionOf(const MediaTime& time, double duration) {
    if (!(duration > 0) || !std::isfinite(duration)) return 0;
    // Example: 3 s into a 12 s item gives 0.25.
    return finiteOr0(time.seconds() / duration);
}

}  // namespace

BLAudioPlayerViewBackView::BLAudioPlayerViewBackView(QWidget* parent) : QWidget(parent) {
    // paintEvent fills every pixel it is asked to, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BLAudioPlayerViewBackView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), kBackColor);
}

BLAudioPlayerView::BLAudioPlayerView(QWidget* parent) : QWidget(parent) {
    outlineSource_ = [](const QUrl& url, double width, double height, const StopToken& stop) {
        return KTMediaWaveHander::streamWavePoints(url, width, height, stop);
    };
    partOutlineSource_ = [](const std::shared_ptr<const Asset>& asset, double start, double length,
                            const StopToken& stop) -> QList<QPointF> {
        // The part alone, laid at time zero: its outline has the columns a
        // sound of that length gets.
        auto part = Composition::create();
        const TimeRange range = TimeRange::fromStartEnd(
            MediaTime::fromSeconds(start, 1000), MediaTime::fromSeconds(start + length, 1000));
        if (!asset || part->insertTimeRange(range, asset, MediaTime::zero())) return {};
        KTWaveStreamOptions options;
        options.stop = stop;
        return KTMediaWaveHander::streamWavePoints(part, 1, 1, options);
    };
    // A view made without a parent gets its back view later, on the ParentChange handled in
    // `event`.
    if (parent) backView();
}

BLAudioPlayerView::~BLAudioPlayerView() {
    loadStop_.requestStop();
    // The back view is a child of the parent, not of this view, so it has to be deleted here or it
    // would stay behind. The QPointer is null if the parent already deleted it.
    delete backView_.data();
}

BLAudioPlayerViewBackView* BLAudioPlayerView::backView() {
    if (!backView_ && parentWidget()) {
        backView_ = new BLAudioPlayerViewBackView(parentWidget());
        placeBackView();
    }
    return backView_;
}

void BLAudioPlayerView::placeBackView() {
    if (!backView_) return;
    if (!parentWidget()) {  // a view taken out of its window leaves no back view behind
        backView_->hide();
        return;
    }
    // Follows the view into a new parent so that the two stay siblings.
    if (backView_->parentWidget() != parentWidget()) backView_->setParent(parentWidget());
    backView_->setGeometry(geometry());
    // Kept directly beneath, it shows through the waveform picture's transparent pixels.
    backView_->stackUnder(this);
    backView_->setVisible(isVisibleTo(parentWidget()));
}

bool BLAudioPlayerView::event(QEvent* event) {
    // The base handler runs first, so geometry and visibility are already updated when the back
    // view copies them.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::ParentChange:
            if (!backView_) backView();
            placeBackView();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            placeBackView();
            break;
        default:
            break;
    }
    return handled;
}

void BLAudioPlayerView::setOutlineSource(OutlineSource source) {
    outlineSource_ = std::move(source);
}

void BLAudioPlayerView::setPartOutlineSource(PartOutlineSource source) {
    partOutlineSource_ = std::move(source);
}

double BLAudioPlayerView::visibleLength() const {
    const double whole = item_ ? item_->duration : 0.0;
    return viewLength_ > 0 ? viewLength_ : whole;
}

bool BLAudioPlayerView::isZoomed() const {
    return item_ && item_->duration > 0 && viewLength_ > 0 && viewLength_ < item_->duration;
}

double BLAudioPlayerView::xOfFraction(double fraction, double w) const {
    if (!isZoomed()) return fraction * w;
    // Example: a 60 s item viewed from 10 s for 20 s with w 400 puts fraction 0.25 (15 s) at 100
    // and 0.5 (30 s) at 400, the right edge.
    return (fraction * item_->duration - viewStart_) / viewLength_ * w;
}

void BLAudioPlayerView::setVisibleRange(double start, double length) {
    const double whole = item_ ? item_->duration : 0.0;
    // Any of these shows the whole item: no known duration, a length of 0 or less, a length
    // covering the whole, or a start that is not finite.
    const bool all = !(whole > 0) || !(length > 0) || length >= whole || !std::isfinite(start);
    // The start is clamped so the window stays inside the item. A 20 s window asked for at 50 s of
    // a 60 s item starts at 40 s.
    viewStart_ = all ? 0.0 : std::clamp(start, 0.0, whole - length);
    viewLength_ = all ? 0.0 : length;
    // The finer outline fits only the part it was made for.
    if (partOutline_ && (all || partStart_ != viewStart_ || partLength_ != viewLength_))
        partOutline_.reset();
    rebuildPath();
    update();
    requestPartOutline();
}

void BLAudioPlayerView::requestPartOutline() {
    // The previous part job is stopped and the serial bumped even when nothing new starts, so any
    // result still in flight is dropped.
    partStop_.requestStop();
    const quint64 serial = ++partSerial_;
    if (!isZoomed() || !item_ || !item_->asset || !partOutlineSource_) return;
    partStop_ = StopToken::create();
    QPointer<BLAudioPlayerView> self(this);
    // The job captures copies of the range, asset and source, so it never reads the widget.
    runInBackground([self, serial, asset = item_->asset, start = viewStart_, length = viewLength_,
                     stop = partStop_, source = partOutlineSource_]() mutable {
        QList<QPointF> points = source(asset, start, length, stop);
        // Queued to the application object, the result is applied on the GUI thread. The QPointer
        // drops it if the view was destroyed in the meantime.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), serial, points = std::move(points)]() mutable {
                if (self) self->applyPartOutline(serial, std::move(points));
            },
            Qt::QueuedConnection);
    });
}

void BLAudioPlayerView::applyPartOutline(quint64 serial, QList<QPointF> points) {
    // A stale or empty result, or one arriving after a zoom-out, is dropped and the stretched
    // outline stays.
    if (serial != partSerial_ || points.isEmpty() || !isZoomed()) return;
    partOutline_ = std::move(points);
    // Records which range this outline fits, so setVisibleRange can tell whether to keep it.
    partStart_ = viewStart_;
    partLength_ = viewLength_;
    rebuildPath();
    update();
}

void BLAudioPlayerView::load(std::shared_ptr<BLModel> item) {
    // Everything from the previous item is cleared, and the part serial is bumped so pending part
    // outlines are dropped too.
    wavePath_.reset();
    outline_.reset();
    partOutline_.reset();
    partStop_.requestStop();
    ++partSerial_;
    viewStart_ = 0;
    viewLength_ = 0;
    isInvalid_ = false;
    waveImage_ = QImage();
    item_ = std::move(item);
    isloading_ = true;
    update();

    // Only the latest load may write the view: older ones are stopped, and
    // their results dropped should they still arrive.
    loadStop_.requestStop();
    loadStop_ = StopToken::create();
    const quint64 serial = ++loadSerial_;
    const QUrl url = item_ ? item_->url : QUrl();
    QPointer<BLAudioPlayerView> self(this);
    // The source is copied into the job, so a later setOutlineSource does not affect it.
    runInBackground([self, serial, url, stop = loadStop_, source = outlineSource_]() mutable {
        QList<QPointF> points = source(url, 1, 1, stop);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), serial, points = std::move(points)]() mutable {
                if (self) self->applyOutline(serial, std::move(points));
            },
            Qt::QueuedConnection);
    });
}

void BLAudioPlayerView::applyOutline(quint64 serial, QList<QPointF> normalised) {
    // Counted before the serial check, so stale results are counted too.
    ++finishedLoads_;
    if (serial != loadSerial_) return;
    // An unreadable file leaves only the margin points: a flat line at mid height.
    isInvalid_ = normalised.isEmpty();
    outline_ = std::move(normalised);
    isloading_ = false;
    rebuildPath();
    update();
}

void BLAudioPlayerView::rebuildPath() {
    // A path set by a holder has no outline and is left as it is.
    if (!outline_) return;
    // The area size without the margins. The painter later shifts the path by (30, 2).
    const double w = std::max(0.0, width() - 2 * insetByDx);
    const double h = std::max(0.0, height() - 2 * kInsetDy);
    // The outline's y grows upwards from the area's bottom; Qt's downwards from its top.
    QPainterPath path(QPointF(-insetByDx, h / 2));
    if (partOutline_) {
        // The part's own outline spans the area.
        for (const QPointF& p : *partOutline_) path.lineTo(p.x() * w, h - p.y() * h);
    } else if (isZoomed()) {
        // The whole's outline stretched, only what falls in the area (and a
        // point either side, so the line reaches the edges).
        const QList<QPointF>& all = *outline_;
        const qsizetype n = all.size();
        for (qsizetype i = 0; i < n; ++i) {
            const double x = xOfFraction(all[i].x(), w);
            // A point is skipped when the next one is still left of the area or the previous one
            // is already right of it. That keeps exactly one point beyond each edge.
            const bool before = i + 1 < n && xOfFraction(all[i + 1].x(), w) < 0;
            const bool after = i > 0 && xOfFraction(all[i - 1].x(), w) > w;
            if (before || after) continue;
            path.lineTo(x, h - all[i].y() * h);
        }
    } else {
        // Example: with h 100, an outline y of 0.8 lands at 20, near the top.
        for (const QPointF& p : *outline_) path.lineTo(p.x() * w, h - p.y() * h);
    }
    // Ends at mid height past the right margin, as the path began in the left one, so the line
    // runs flat through both margins.
    path.lineTo(w + 2 * insetByDx, h / 2);
    wavePath_ = std::move(path);
    waveImage_ = QImage();
}

void BLAudioPlayerView::setWavePath(std::optional<QPainterPath> path) {
    wavePath_ = std::move(path);
    // With no outline, rebuildPath and resizes leave this path as it was set.
    outline_.reset();
    waveImage_ = QImage();
    update();
}

void BLAudioPlayerView::setIsInvalid(bool invalid) {
    isInvalid_ = invalid;
    update();
}

void BLAudioPlayerView::setPlayProgress(double progress) {
    playProgress_ = finiteOr0(progress);
    update();
}

void BLAudioPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    waveImage_ = QImage();
    rebuildPath();
}

const QImage& BLAudioPlayerView::waveImage() {
    const qreal dpr = devicePixelRatioF();
    // Rebuilt when stale or when the size or device pixel ratio changed. Callers must have a path,
    // which paintEvent checks.
    if (waveImage_.isNull() || waveImage_.size() != size() * dpr) {
        waveImage_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        waveImage_.setDevicePixelRatio(dpr);
        waveImage_.fill(Qt::transparent);
        QPainter painter(&waveImage_);
        // The offset the path's coordinates assume: the 30 px margin and the 2 px top inset.
        painter.translate(insetByDx, kInsetDy);
        painter.setPen(QPen(kWaveColor, 1));
        painter.drawPath(*wavePath_);
    }
    return waveImage_;
}

void BLAudioPlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    if (!wavePath_ || isInvalid_) {
        const double dy = std::max(0.0, (bounds.height() - 30) / 2);
        painter.setFont(partFont(12));
        painter.setPen(Qt::white);
        painter.drawText(bounds.adjusted(10, dy, -10, -dy), Qt::AlignCenter,
                         isInvalid_ ? tr("Failed to load.") : tr("loading..."));
        return;
    }
    if (width() <= 0 || height() <= 0) return;

    // The tints colour only the outline's pixels, so they are composed in an
    // image of their own: over the widget they would tint the back view too.
    QImage picture = waveImage();
    {
        QPainter tint(&picture);
        // SourceIn keeps the image's alpha, so the fills colour only the stroked pixels and leave
        // the transparent rest alone.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.translate(insetByDx, 0);
        const double w = std::max(0.0, bounds.width() - 2 * insetByDx);
        const double H = bounds.height();
        const double p = playProgress_;
        if (p != 0) {
            // The fill ends at the progress x in view coordinates, and at 1 or more it also covers
            // the right margin. Example: width 460 (w 400) and p 0.5 give x = 200 + 30 = 230, so
            // the fill spans view x 0 to 230.
            const double x = xOfFraction(p, w) + insetByDx + (p >= 1 ? insetByDx : 0);
            tint.fillRect(QRectF(-insetByDx, 0, x, H), kPlayedColor);
        }
        if (item_ && item_->cutRange.isValid()) {
            const double s = fractionOf(item_->cutRange.start, item_->duration);
            const double e = fractionOf(item_->cutRange.end(), item_->duration);
            const double sx = xOfFraction(s, w), ex = xOfFraction(e, w);
            // Greys from the view's left edge to the selection start, and from the selection end
            // to the right edge. An end at the item's end (1) greys nothing.
            if (s > 0) tint.fillRect(QRectF(-insetByDx, 0, sx + insetByDx, H), kOutsideColor);
            if (e > 0 && e < 1) tint.fillRect(QRectF(ex, 0, w - ex + insetByDx, H), kOutsideColor);
        }
    }
    painter.drawImage(QPointF(0, 0), picture);
}

}  // namespace brindle
