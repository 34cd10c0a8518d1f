/*
 * Lays a crop frame over a sibling PlayerView's picture, with eight resize handles and a
 * whole-frame drag, and keeps the frame in proportion as the picture's area moves or resizes. The
 * frame and the video area are held with y growing upward from this widget's bottom edge; toWidget
 * and fromWidget flip between that and screen coordinates. Every change goes through acceptRect,
 * which enforces the minimum side and the area's edges, and then setCrop, which repaints and emits
 * cropRectChanged. pictureRegion and setPictureRegion convert the frame to and from a y-down
 * rectangle in the picture's own pixels.
 */
#include "BLPlayerCropView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "PlayerView.h"

namespace brindle {

namespace {

// Frames computed by scaling about an edge land a hair off it.
constexpr double kSlack = 1e-9;

const QColor& frameYellow() {
    static const QColor c(255, 204, 0);
    return c;
}

const QColor& heldRed() {
    static const QColor c(255, 59, 48);
    return c;
}

}  // namespace

// Only the dim mask, the frame and the handles are painted; the picture underneath shows through.
BLPlayerCropView::BLPlayerCropView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

// The first PlayerView among the parent's direct children, or null when there is no parent or no
// such sibling.
PlayerView* BLPlayerCropView::playerView() const {
    if (!parentWidget()) return nullptr;
    for (QObject* child : parentWidget()->children())
        if (auto* view = qobject_cast<PlayerView*>(child)) return view;
    return nullptr;
}

// Reconnects only when the sibling changes, dropping the old connection first, so the repeated
// calls from followVideoArea never stack connections.
void BLPlayerCropView::watchPlayerView() {
    PlayerView* view = playerView();
    if (view == watched_) return;
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = view;
    if (watched_)
        connect(watched_, &PlayerView::videoBoundsChanged, this, [this] {
            followVideoArea();
            update();
        });
}

// Mirrors y about this widget's height; applied twice it returns the input, so it serves both
// directions for rectangles.
QRectF BLPlayerCropView::toWidget(const QRectF& rect) const {
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF BLPlayerCropView::fromWidget(const QPointF& point) const {
    return QPointF(point.x(), height() - point.y());
}

// The PlayerView's videoBounds moved into this widget's coordinates, then flipped to y-up; empty
// while there is no player or no picture.
QRectF BLPlayerCropView::videoArea() const {
    PlayerView* view = playerView();
    if (!view) return {};
    const QRectF bounds = view->videoBounds();
    if (bounds.isEmpty()) return {};
    const QPointF origin = view->mapTo(parentWidget(), QPointF(0, 0)) - pos();
    return toWidget(bounds.translated(origin));
}

// Handles sit just outside the frame: 0 to 2 run up its left side as seen on screen, 3 lies below
// and 4 above its centre, and 5 to 7 run up its right side; any other index gives an empty rect,
// which neither paints nor hits.
QRectF BLPlayerCropView::handleRect(int index) const {
    const QRectF& c = cropRect_;
    const double s = kHandleSize;
    const double half = s / 2;
    QPointF origin;
    switch (index) {
        case 0:
            origin = {c.left() - s, c.top() - s};
            break;
        case 1:
            origin = {c.left() - s, c.center().y() - half};
            break;
        case 2:
            origin = {c.left() - s, c.bottom()};
            break;
        case 3:
            origin = {c.center().x() - half, c.top() - s};
            break;
        case 4:
            origin = {c.center().x() - half, c.bottom()};
            break;
        case 5:
            origin = {c.right(), c.top() - s};
            break;
        case 6:
            origin = {c.right(), c.center().y() - half};
            break;
        case 7:
            origin = {c.right(), c.bottom()};
            break;
        default:
            return {};
    }
    // In these coordinates QRectF's "top" is the lowest y and "bottom" the highest.
    return QRectF(origin, QSizeF(s, s));
}

void BLPlayerCropView::setNeedReloadCropRect(bool on) {
    isNeedReloadCropRect_ = on;
    followVideoArea();
    update();
}

void BLPlayerCropView::setCrop(const QRectF& rect) {
    if (rect == cropRect_) return;
    cropRect_ = rect;
    update();
    emit cropRectChanged();
}

// A first layout, a reload request or a null frame resets the frame to the whole area; otherwise
// the frame scales with the area, so laidOn_ 0,0,200×100 becoming 0,0,400×200 turns a frame at x
// 50 with width 100 into x 100 with width 200.
void BLPlayerCropView::followVideoArea() {
    watchPlayerView();
    const QRectF area = videoArea();
    if (area.isEmpty()) return;
    if (isNeedReloadCropRect_ || cropRect_.isNull() || laidOn_.isEmpty()) {
        isNeedReloadCropRect_ = false;
        laidOn_ = area;
        setCrop(area);
        return;
    }
    if (area == laidOn_) return;
    const double sx = area.width() / laidOn_.width();
    const double sy = area.height() / laidOn_.height();
    const QRectF& c = cropRect_;
    const QRectF moved(area.x() + (c.x() - laidOn_.x()) * sx, area.y() + (c.y() - laidOn_.y()) * sy,
                       c.width() * sx, c.height() * sy);
    laidOn_ = area;
    setCrop(moved);
}

// True only when the frame changed. A side below kMinimumSide is refused outright; an axis that
// leaves the video area keeps the old frame's position and size on that axis, so a drag past an
// edge stops there while the other axis still moves.
bool BLPlayerCropView::acceptRect(QRectF n) {
    followVideoArea();
    if (n.width() < kMinimumSide - kSlack || n.height() < kMinimumSide - kSlack) return false;
    const QRectF v = videoArea();
    const QRectF& o = cropRect_;
    if (n.bottom() > v.bottom() + kSlack || n.top() < v.top() - kSlack) {
        n.setY(o.y());
        n.setHeight(o.height());
    }
    if (n.left() < v.left() - kSlack || n.right() > v.right() + kSlack) {
        n.setX(o.x());
        n.setWidth(o.width());
    }
    if (n == o) return false;
    setCrop(n);
    return true;
}

// dx and dy are screen deltas, so a whole-frame move negates dy for the y-up frame.
void BLPlayerCropView::dragBy(double dx, double dy) {
    const int flag = select_vertex_rect_flag_;
    const QRectF c = cropRect_;
    if (flag == kWholeFrame) {
        acceptRect(c.translated(dx, -dy));
        return;
    }
    if (flag < 0 || flag > 7 || c.isEmpty()) return;
    const PlayerView* view = playerView();
    const QRectF bounds = view ? view->videoBounds() : QRectF();
    const double w = c.width();
    const double h = c.height();
    // Anchor (the opposite handle's point) and scales, by handle.
    QPointF anchor;
    double sx = 1;
    double sy = 1;
    // Each handle scales about the opposite edge or corner: for handle 6 with width 100, dx 10
    // gives sx 1.1, so the right edge moves from left+100 to left+110 while the left edge stays.
    switch (flag) {
        case 0:
            anchor = {c.right(), c.bottom()};
            sx = (w - dx) / w;
            sy = (h + dy) / h;
            break;
        case 1:
            anchor = {c.right(), c.center().y()};
            sx = (w - dx) / w;
            break;
        case 2:
            anchor = {c.right(), c.top()};
            sx = (w - dx) / w;
            sy = (h - dy) / h;
            break;
        case 3:
            anchor = {c.center().x(), c.bottom()};
            sy = (h + dy) / h;
            break;
        case 4:
            anchor = {c.center().x(), c.top()};
            sy = (h - dy) / h;
            break;
        case 5:
            anchor = {c.left(), c.bottom()};
            sx = (w + dx) / w;
            sy = (h + dy) / h;
            break;
        case 6:
            anchor = {c.left(), c.center().y()};
            sx = (w + dx) / w;
            break;
        case 7:
            anchor = {c.left(), c.top()};
            sx = (w + dx) / w;
            sy = (h - dy) / h;
            break;
    }
    // A frame may not grow past the picture's size.
    if (sx > 1 && w * sx > bounds.width() + kSlack) sx = 1;
    // As with sx, growth past videoBounds' size is dropped, not clipped; with no PlayerView those
    // bounds are empty, so no handle can enlarge the frame.
    if (sy > 1 && h * sy > bounds.height() + kSlack) sy = 1;
    const QPointF p1(anchor.x() + (c.left() - anchor.x()) * sx,
                     anchor.y() + (c.top() - anchor.y()) * sy);
    const QPointF p2(anchor.x() + (c.right() - anchor.x()) * sx,
                     anchor.y() + (c.bottom() - anchor.y()) * sy);
    acceptRect(QRectF(p1, p2).normalized());
}

// Scales the frame into picture pixels, with y measured down from the picture's top: a 1920-wide
// picture shown 960 wide gives sx 2, so a frame 100 from the area's left starts at 200.
QRectF BLPlayerCropView::pictureRegion(const QSizeF& picture) const {
    const QRectF v = videoArea();
    if (v.isEmpty() || cropRect_.isEmpty() || picture.isEmpty()) return {};
    const double sx = picture.width() / v.width();
    const double sy = picture.height() / v.height();
    const QRectF& c = cropRect_;
    return QRectF((c.left() - v.left()) * sx, (v.bottom() - c.bottom()) * sy, c.width() * sx,
                  c.height() * sy);
}

bool BLPlayerCropView::setPictureRegion(const QRectF& region, const QSizeF& picture) {
    followVideoArea();
    const QRectF v = videoArea();
    if (v.isEmpty() || picture.isEmpty()) return false;
    const double sx = v.width() / picture.width();
    const double sy = v.height() / picture.height();
    // The inverse of pictureRegion: region.y counts down from the picture's top, so the frame's
    // upper edge is v.bottom() minus the scaled offset.
    const double top = v.bottom() - region.y() * sy;
    const double h = region.height() * sy;
    return acceptRect(QRectF(v.left() + region.x() * sx, top - h, region.width() * sx, h));
}

void BLPlayerCropView::paintEvent(QPaintEvent*) {
    followVideoArea();
    const QRectF area = videoArea();
    if (area.isEmpty()) return;
    QPainter p(this);
    // The picture outside the frame is dimmed; inside it shows as it is.
    QPainterPath dim;
    // The odd-even fill of the area and the frame leaves the frame as a hole, so only the picture
    // outside it is dimmed; both rectangles are y-up, and toWidget turns them back to screen
    // coordinates.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(toWidget(area));
    dim.addRect(toWidget(cropRect_));
    p.fillPath(dim, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.6f));
    p.setPen(QPen(frameYellow(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(toWidget(cropRect_).adjusted(0.5, 0.5, -0.5, -0.5));
    // The handle being held is painted red.
    for (int i = 0; i < 8; ++i)
        p.fillRect(toWidget(handleRect(i)),
                   i == select_vertex_rect_flag_ ? heldRed() : frameYellow());
}

void BLPlayerCropView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    followVideoArea();
    // Recorded even when the press selects nothing, so the first move's delta starts from this
    // point.
    lastMouse_ = event->position();
    const QPointF at = fromWidget(event->position());
    if (cropRect_.isEmpty()) return;
    // Handles are tested before the interior, so a press on a handle resizes rather than moves the
    // frame.
    for (int i = 0; i < 8; ++i) {
        if (handleRect(i).contains(at)) {
            select_vertex_rect_flag_ = i;
            update();
            return;
        }
    }
    if (cropRect_.contains(at)) select_vertex_rect_flag_ = kWholeFrame;
}

void BLPlayerCropView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF delta = event->position() - lastMouse_;
    lastMouse_ = event->position();
    // Screen y grows downwards, as a drag's vertical delta does.
    dragBy(delta.x(), delta.y());
}

void BLPlayerCropView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Clears the held handle, so no handle stays red after the drag.
    select_vertex_rect_flag_ = kNothing;
    update();
}

// A resize or a show can change where the picture lies, so the frame is laid out again.
void BLPlayerCropView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followVideoArea();
}

void BLPlayerCropView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followVideoArea();
}

}  // namespace brindle
