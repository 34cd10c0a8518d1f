/*
 * A widget that draws a time selection as two handles on a line and lets the user drag either one,
 * zoom in and scroll. The selection, the media length and the visible window are held in seconds;
 * `xForTime` and `timeForX` map between those and the safe area, and the painting, hit tests and
 * drags all go through them. A press picks a handle into `selectFlag_`, each move rewrites
 * `range_` and calls the delegate, and a release clears the pick. The visible window is stored as
 * a start and a length, with length 0 meaning the whole media, and setDuration resets it.
 */
#include "BLSliderView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

// Invalid or infinite times count as 0 so no NaN reaches a coordinate.
double finiteSeconds(const MediaTime& t) {
    const double s = t.seconds();
    // Example: a NaN start makes startSeconds 0, so a handle is drawn at the left rather than
    // nowhere.
    return std::isfinite(s) ? s : 0.0;
}

// Half-open like the rest of the drawing: a point on a square's far edge
// belongs to its neighbour.
bool inside(const QRectF& r, const QPointF& p) {
    // Unlike QRectF::contains, the right and bottom edges are excluded, so a press on a shared
    // edge hits only one of two touching handles.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

const QColor kHandleColor = QColor::fromRgbF(65 / 255.0f, 161 / 255.0f, 193 / 255.0f, 0.5f);

}  // namespace

BLSliderView::BLSliderView(QWidget* parent) : QWidget(parent) {}

void BLSliderView::setRange(const TimeRange& range) {
    // Taken as given, without clamping and without telling the delegate.
    range_ = range;
    update();
}

void BLSliderView::setDuration(double seconds) {
    // NaN, infinite and non-positive lengths all become 0, which turns off drawing the handles,
    // pressing and zooming.
    duration_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    // A new length is new media: it shows whole.
    const bool wasZoomed = viewStart_ != 0 || viewLength_ != 0;
    viewStart_ = 0;
    viewLength_ = 0;
    // Signalled only when the window really changed, with the new length as the whole.
    if (wasZoomed) emit visibleRangeChanged(0, duration_);
    update();
}

void BLSliderView::setVisibleRange(double start, double length) {
    if (duration_ <= 0 || !std::isfinite(start) || !std::isfinite(length)) return;
    // Media shorter than kShortestVisible allow only its full length: 0.5 s of media gives a
    // length of 0.5.
    length = std::clamp(length, std::min(kShortestVisible, duration_), duration_);
    // Keeps the window inside the media: duration 60, start 55, length 10 becomes start 50.
    start = std::clamp(start, 0.0, duration_ - length);
    // The whole media is kept as "not zoomed", so a new length shows whole too.
    const double newLength = length >= duration_ ? 0.0 : length;
    const double newStart = newLength == 0 ? 0.0 : start;
    // Nothing changes and no signal is sent when the window is the same.
    if (newStart == viewStart_ && newLength == viewLength_) return;
    viewStart_ = newStart;
    viewLength_ = newLength;
    update();
    emit visibleRangeChanged(visibleStart(), visibleLength());
}

void BLSliderView::setPlayhead(std::optional<double> seconds) {
    // A non-finite time is treated as no playhead.
    if (seconds && !std::isfinite(*seconds)) seconds.reset();
    if (seconds == playhead_) return;
    playhead_ = seconds;
    update();
}

void BLSliderView::reveal(double seconds) {
    if (!isZoomed() || !std::isfinite(seconds)) return;
    const double length = visibleLength();
    // Both ends count as shown; only a time outside the window scrolls.
    if (seconds >= viewStart_ && seconds <= viewStart_ + length) return;
    // Centres the time; near the media's ends setVisibleRange pulls the window back inside.
    setVisibleRange(seconds - length / 2, length);
}

void BLSliderView::zoomBy(double factor, double anchorSeconds) {
    if (duration_ <= 0 || !(factor > 0) || !std::isfinite(anchorSeconds)) return;
    const double length = visibleLength();
    // Example: window 0..60 and anchor 30 give 0.5; factor 2 makes the length 30, and the start 30
    // - 15 = 15 keeps the anchor in the middle.
    const double anchorAt = (anchorSeconds - viewStart_) / length;  // 0..1 across
    const double newLength =
        std::clamp(length / factor, std::min(kShortestVisible, duration_), duration_);
    setVisibleRange(anchorSeconds - anchorAt * newLength, newLength);
}

void BLSliderView::zoomIn() {
    const double middle = (startSeconds() + endSeconds()) / 2;
    const bool shown = middle >= viewStart_ && middle <= viewStart_ + visibleLength();
    zoomBy(kZoomStep, shown ? middle : viewStart_ + visibleLength() / 2);
}

void BLSliderView::zoomOut() {
    // The factor 0.5 doubles the window around its middle.
    zoomBy(1 / kZoomStep, viewStart_ + visibleLength() / 2);
}

void BLSliderView::zoomToSelection() {
    const double start = startSeconds();
    const double length = endSeconds() - start;
    // Five percent room each side: selection 10..30 gives the window 9..31.
    const double room = length * 0.05;
    setVisibleRange(start - room, length + 2 * room);
}

void BLSliderView::zoomToWhole() {
    setVisibleRange(0, duration_);
}

void BLSliderView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Vertical wheels take precedence; horizontal deltas count only when there is no vertical one.
    const int steps = delta.y() != 0 ? delta.y() : delta.x();
    if (duration_ <= 0 || steps == 0) {
        event->ignore();
        return;
    }
    // One ordinary notch is 120 units of angle delta.
    const double notches = steps / 120.0;
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch up zooms in by 1.25 around the time under the pointer; a notch down zooms out
        // by the same factor.
        zoomBy(std::pow(1.25, notches), timeForX(event->position().x()));
    } else if (isZoomed()) {
        // A notch moves a tenth of the part shown, later in time downwards.
        setVisibleRange(viewStart_ - notches * visibleLength() / 10, visibleLength());
    } else {
        // Ignored so a parent can scroll when there is nothing to zoom or scroll here.
        event->ignore();
        return;
    }
    event->accept();
}

QRectF BLSliderView::safeAreaRect() const {
    return QRectF(rect()).adjusted(10, 2, -10, -2);
}

void BLSliderView::setSnapPoints(std::vector<double> seconds) {
    snapPoints_ = std::move(seconds);
    // Sorted so mouseMoveEvent can binary-search for the nearest snap point.
    std::sort(snapPoints_.begin(), snapPoints_.end());
}

double BLSliderView::xForTime(double seconds) const {
    const QRectF r = safeAreaRect();
    if (duration_ <= 0 || r.width() <= 0 || !std::isfinite(seconds)) return r.left();
    // Times outside the window map outside the safe area. Example: safe area left 10, width 200,
    // window 15..45: 30 s lands at 110.
    return r.left() + (seconds - viewStart_) / visibleLength() * r.width();
}

double BLSliderView::timeForX(double x) const {
    const QRectF r = safeAreaRect();
    if (duration_ <= 0 || r.width() <= 0) return 0;
    const double t = viewStart_ + (x - r.left()) / r.width() * visibleLength();
    // The result stays inside the window even for x outside the safe area, so a drag past either
    // end pins to the window's edge.
    return std::clamp(t, viewStart_, viewStart_ + visibleLength());
}

QRectF BLSliderView::handleRect(double seconds) const {
    const double x = xForTime(seconds);
    const double half = kHandleSize / 2;
    // A kHandleSize square centred on the time and on the line.
    return QRectF(x - half, safeAreaRect().center().y() - half, kHandleSize, kHandleSize);
}

double BLSliderView::startSeconds() const {
    return finiteSeconds(range_.start);
}

double BLSliderView::endSeconds() const {
    // The end is derived from the start plus the length, each made finite separately.
    return finiteSeconds(range_.start) + finiteSeconds(range_.duration);
}

void BLSliderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = safeAreaRect();
    // The line is drawn even with no media; the handles and playhead are not.
    p.fillRect(QRectF(r.left(), r.center().y() - chute_height / 2, r.width(), chute_height),
               chute_color());
    if (duration_ <= 0) return;
    p.setPen(Qt::NoPen);
    const auto drawHandle = [&](double seconds, bool selected) {
        const QRectF square = handleRect(seconds);
        p.setBrush(kHandleColor);
        p.drawEllipse(square);
        p.setBrush(selected ? slider_selected_color() : slider_color());
        // A translucent outer disc with a solid disc 4 px inside it, red when that handle is being
        // dragged.
        p.drawEllipse(square.adjusted(4, 4, -4, -4));
    };
    if (isZoomed()) {
        // Where the part shown lies in the whole: a thin bar along the bottom.
        const double y = rect().bottom() - 2;
        p.fillRect(QRectF(r.left(), y, r.width(), 2), palette().color(QPalette::Mid));
        // The highlighted part is at least 2 px wide so a deep zoom stays visible.
        p.fillRect(QRectF(r.left() + viewStart_ / duration_ * r.width(), y,
                          std::max(2.0, visibleLength() / duration_ * r.width()), 2),
                   palette().color(QPalette::Highlight));
        // Handles beyond the part shown are not drawn over its ends.
        p.setClipRect(rect().adjusted(2, 0, -2, 0));
    }
    if (playhead_ && *playhead_ >= viewStart_ && *playhead_ <= viewStart_ + visibleLength()) {
        // Rounded to a pixel and offset by half a pixel so the 1 px line is crisp.
        const double x = std::round(xForTime(*playhead_)) + 0.5;
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.setPen(Qt::NoPen);
    }
    drawHandle(startSeconds(), selectFlag_ == kSelectStart);
    drawHandle(endSeconds(), selectFlag_ == kSelectEnd);
}

void BLSliderView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Media this short has nothing to choose from.
    if (event->button() != Qt::LeftButton || duration_ <= min_duration) return;
    const QPointF pos = event->position();
    const double start = startSeconds();
    const double end = endSeconds();
    const bool onEnd = inside(handleRect(end), pos);
    const bool onStart = inside(handleRect(start), pos);
    if (onEnd && onStart) {
        // Overlapping handles: take the one that still has room to move.
        selectFlag_ = std::abs(end - duration_) < std::abs(end - start) ? kSelectStart : kSelectEnd;
    } else if (onEnd && end <= duration_) {
        selectFlag_ = kSelectEnd;
    } else if (onStart && start >= 0) {
        selectFlag_ = kSelectStart;
    }
    update();
}

void BLSliderView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QRectF r = safeAreaRect();
    if (selectFlag_ == kSelectNone || r.width() <= 0 || duration_ <= 0) return;
    double t = timeForX(event->position().x());
    if ((event->modifiers() & Qt::ShiftModifier) && !snapPoints_.empty()) {
        auto after = std::lower_bound(snapPoints_.begin(), snapPoints_.end(), t);
        if (after == snapPoints_.end() ||
            (after != snapPoints_.begin() && t - *std::prev(after) < *after - t))
            --after;
        t = *after;
    }
    const double start = startSeconds();
    const double end = endSeconds();
    if (selectFlag_ == kSelectStart) {
        // The floor comes last: a selection shorter than the minimum must not
        // push the start below zero.
        t = std::max(std::min(t, end - min_duration), 0.0);
        range_ = TimeRange::fromStartEnd(MediaTime::fromSeconds(t), MediaTime::fromSeconds(end));
        if (delegete_) delegete_->sliderViewRangeChanged(range_, selectFlag_);
        update();
    } else if (selectFlag_ == kSelectEnd) {
        // The end stays at least min_duration after the start and never past the media's end.
        t = std::min(std::max(t, start + min_duration), duration_);
        range_ = TimeRange::fromStartEnd(MediaTime::fromSeconds(start), MediaTime::fromSeconds(t));
        update();
        if (delegete_) delegete_->sliderViewRangeChanged(range_, selectFlag_);
    }
}

void BLSliderView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Clears the pick so later moves do nothing and the handle loses its selected colour.
    selectFlag_ = kSelectNone;
    update();
}

}  // namespace brindle
