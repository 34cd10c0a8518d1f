/*
 * A strip drawn under a BLSliderView: a row of picture slots, the sound's outline and marks at cut
 * points, lined up with the slider's zoom. Its times follow the slider's visible window when the
 * slider has media, and its own length from zero otherwise. Pictures are kept by time rounded to
 * milliseconds; when the slots change (new media, resize, a zoom or scroll), `scheduleWant` queues
 * one `picturesWanted` request for the slot times with no picture yet, and the answers come back
 * through `setPicture`. Until a slot's picture arrives, the nearest one held is drawn in its
 * place.
 */
#include "BLTimelineStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "BLSliderView.h"
#include "TimeText.h"

namespace brindle {

namespace {

constexpr double kMargin = 10;  // as the slider's working area
constexpr int kMinSlotWidth = 24;
constexpr int kMaxSlotWidth = 160;

int64_t keyOf(double seconds) {
    // Millisecond keys, so slot times that differ by float noise share one picture: 12.3456 s keys
    // as 12346.
    return std::llround(seconds * 1000);
}

}  // namespace

BLTimelineStrip::BLTimelineStrip(QWidget* parent) : QWidget(parent) {
    // The picture band, the outline band, the tick row and a few pixels of spacing.
    setFixedHeight(kPictureHeight + kOutlineHeight + kTickHeight + 4);
    // Hover tooltips need move events without a button held.
    setMouseTracking(true);
    // paintEvent fills the whole rect first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BLTimelineStrip::follow(BLSliderView* slider) {
    // Drops every connection from the old slider to this strip before taking the new one.
    if (slider_) disconnect(slider_, nullptr, this, nullptr);
    slider_ = slider;
    if (!slider_) return;
    connect(slider_, &BLSliderView::visibleRangeChanged, this, [this] {
        update();
        // A zoom or a scroll shows different slot times, which may need new pictures.
        scheduleWant();
    });
}

void BLTimelineStrip::setMovie(double seconds, QSize pictureSize) {
    // Pictures, outline and cuts belong to the old media and are dropped.
    clear();
    duration_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    pictureSize_ = pictureSize;
    scheduleWant();
}

void BLTimelineStrip::clear() {
    duration_ = 0;
    pictures_.clear();
    outline_.clear();
    cuts_.clear();
    update();
}

void BLTimelineStrip::setPicture(double seconds, const QImage& image) {
    if (duration_ <= 0 || image.isNull()) return;
    // A picture at the same millisecond replaces the one held.
    pictures_[keyOf(seconds)] = image;
    update();
}

void BLTimelineStrip::setOutline(const QList<QPointF>& unitPoints) {
    // Each point's x is a fraction of the length and y a fraction of the outline band's height,
    // measured up from its bottom.
    outline_ = unitPoints;
    update();
}

void BLTimelineStrip::setCutPoints(std::vector<double> seconds) {
    cuts_ = std::move(seconds);
    std::sort(cuts_.begin(), cuts_.end());
    update();
}

double BLTimelineStrip::visibleStart() const {
    return slider_ && slider_->duration() > 0 ? slider_->visibleStart() : 0;
}

double BLTimelineStrip::visibleLength() const {
    return slider_ && slider_->duration() > 0 ? slider_->visibleLength() : duration_;
}

double BLTimelineStrip::xForTime(double seconds) const {
    if (slider_ && slider_->duration() > 0) {
        const QPointF at(slider_->xForTime(seconds), 0);
        // Mapped through global coordinates so marks fall under the slider's handles although the
        // two widgets are placed apart.
        return mapFromGlobal(slider_->mapToGlobal(at)).x();
    }
    const double width = std::max(0.0, double(this->width()) - 2 * kMargin);
    if (duration_ <= 0) return kMargin;
    // Without a slider, the same 10 px margins as the slider's safe area.
    return kMargin + seconds / duration_ * width;
}

double BLTimelineStrip::slotWidth() const {
    // No picture size: a 16:9 slot.
    if (pictureSize_.isEmpty()) return kPictureHeight * 16.0 / 9.0;
    const double w = kPictureHeight * double(pictureSize_.width()) / pictureSize_.height();
    // Very narrow or very wide pictures are held between 24 and 160 px.
    return std::clamp(w, double(kMinSlotWidth), double(kMaxSlotWidth));
}

QRectF BLTimelineStrip::pictureBand() const {
    return QRectF(0, 1, width(), kPictureHeight);
}

QRectF BLTimelineStrip::outlineBand() const {
    return QRectF(0, pictureBand().bottom() + 1, width(), kOutlineHeight);
}

std::vector<BLTimelineStrip::Slot> BLTimelineStrip::visibleSlots() const {
    std::vector<Slot> out;
    const double length = visibleLength();
    if (duration_ <= 0 || length <= 0) return out;
    const double from = xForTime(visibleStart());
    const double to = xForTime(visibleStart() + length);
    if (to - from < 1) return out;
    // The slots fill the span exactly: as many as fit at about a picture's width.
    const int n = std::max(1, int(std::ceil((to - from) / slotWidth())));
    const double width = (to - from) / n;
    for (int i = 0; i < n; ++i) {
        // Each slot shows its middle time: window 0..70 s with 7 slots gives 5, 15, ... 65 s.
        const double seconds = visibleStart() + (i + 0.5) * length / n;
        out.push_back({seconds, QRectF(from + i * width, pictureBand().top(), width,
                                       pictureBand().height())});
    }
    return out;
}

bool BLTimelineStrip::hasPicture(double seconds) const {
    return pictures_.count(keyOf(seconds)) > 0;
}

const QImage* BLTimelineStrip::pictureNear(double seconds) const {
    if (pictures_.empty()) return nullptr;
    const int64_t key = keyOf(seconds);
    auto after = pictures_.lower_bound(key);
    // Past the last key, the last picture.
    if (after == pictures_.end()) return &std::prev(after)->second;
    if (after == pictures_.begin() || after->first == key) return &after->second;
    auto before = std::prev(after);
    // Ties go to the earlier picture: keys 1000 and 3000 with 2000 gives 1000.
    return key - before->first <= after->first - key ? &before->second : &after->second;
}

QString BLTimelineStrip::hoverText(double x) const {
    for (const Slot& slot : visibleSlots())
        if (x >= slot.rect.left() && x < slot.rect.right()) return timeText(slot.seconds);
    return {};
}

void BLTimelineStrip::scheduleWant() {
    if (wantQueued_) return;
    wantQueued_ = true;
    // Several triggers in one turn of the event loop give one request; the timer carries `this` as
    // context, so it does not fire once the strip is gone.
    QTimer::singleShot(0, this, [this] {
        wantQueued_ = false;
        want();
    });
}

void BLTimelineStrip::want() {
    std::vector<double> missing;
    for (const Slot& slot : visibleSlots())
        if (!hasPicture(slot.seconds)) missing.push_back(slot.seconds);
    if (missing.empty()) return;
    // Rounded up so a picture is at least as wide as its slot.
    const QSize size(int(std::ceil(slotWidth())), kPictureHeight);
    emit picturesWanted(missing, size);
}

void BLTimelineStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes the slot count and so the slot times.
    scheduleWant();
}

void BLTimelineStrip::mouseMoveEvent(QMouseEvent* event) {
    const QString text = hoverText(event->position().x());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    QWidget::mouseMoveEvent(event);
}

void BLTimelineStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 24, 24));
    if (duration_ <= 0) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Pictures: each fills its slot, cut to it, centred.
    for (const Slot& slot : visibleSlots()) {
        const QImage* image = hasPicture(slot.seconds) ? &pictures_.at(keyOf(slot.seconds))
                                                       : pictureNear(slot.seconds);
        if (!image) continue;
        const QSizeF size =
            QSizeF(image->size()).scaled(slot.rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(slot.rect.center().x() - size.width() / 2,
                            slot.rect.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.save();
        // One pixel short on the right, leaving a dark gap between neighbouring slots.
        p.setClipRect(slot.rect.adjusted(0, 0, -1, 0));
        p.drawImage(target, *image);
        p.restore();
    }

    // The sound's outline over the part shown.
    const QRectF band = outlineBand();
    if (outline_.size() > 1) {
        const double from = visibleStart();
        const double to = from + visibleLength();
        QPainterPath path;
        bool started = false;
        for (const QPointF& point : outline_) {
            const double t = point.x() * duration_;
            // Points up to a hundredth of the window beyond each edge are kept so the line reaches
            // the band's edges; the clip cuts the rest.
            if (t < from - visibleLength() / 100 || t > to + visibleLength() / 100) continue;
            const QPointF at(xForTime(t), band.bottom() - point.y() * band.height());
            if (started) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                started = true;
            }
        }
        p.save();
        p.setClipRect(band);
        p.setPen(QPen(QColor(230, 90, 90), 1));
        p.drawPath(path);
        p.restore();
    }

    // Where a fast cut copies from.
    const double top = band.bottom() + 1;
    p.setPen(QPen(QColor(255, 176, 0), 2));
    for (double t : cuts_) {
        // Only cuts inside the window are marked, each as a 2 px line in the tick row under the
        // outline.
        if (t < visibleStart() || t > visibleStart() + visibleLength()) continue;
        const double x = xForTime(t);
        p.drawLine(QPointF(x, top), QPointF(x, top + kTickHeight));
    }
}

}  // namespace brindle
