/*
 * Draws a horizontal speed scale and turns pointer and key input into a value between minValue and
 * maxValue. Every setter passes the value through clamped and then asks for a repaint. The user's
 * paths (a left press or drag on the strip, and the arrow, Home and End keys) go through
 * setValueFromUser, which also reports the resulting speed factor to the delegate. Painting and
 * pointer input measure from the same scaleStrip.
 */
#include "BLCustomSliderView.h"

#include "PartFont.h"
#include "SpeedScale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace brindle {

namespace {

constexpr double kStripHeight = 20;
constexpr double kStripInset = 2;
const QColor kKnobColor(52, 199, 89);

}  // namespace

BLCustomSliderView::BLCustomSliderView(QWidget* parent) : QWidget(parent) {
    // Strong focus lets a click or Tab give the widget keyboard focus, which keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    // Its arrows, Home and End are its own, not the player's.
    setProperty("usesArrowKeys", true);
}

void BLCustomSliderView::setNumberOfTickMarks(int count) {
    numberOfTickMarks_ = std::max(count, 0);
    update();
}

void BLCustomSliderView::setMinValue(double v) {
    // A non-finite bound is ignored and the old one stays; the current value is then re-clamped
    // into the new range.
    if (!std::isfinite(v)) return;
    minValue_ = v;
    value_ = clamped(value_);
    update();
}

void BLCustomSliderView::setMaxValue(double v) {
    if (!std::isfinite(v)) return;
    maxValue_ = v;
    value_ = clamped(value_);
    update();
}

void BLCustomSliderView::setValue(double v) {
    value_ = clamped(v);
    update();
}

double BLCustomSliderView::clamped(double v) const {
    // A non-finite value snaps to minValue. When maxValue is below minValue the upper bound
    // becomes minValue, so every value collapses to it: min 50, max 10 and v 30 give 50.
    if (!std::isfinite(v)) return minValue_;
    return std::clamp(v, minValue_, std::max(minValue_, maxValue_));
}

double BLCustomSliderView::speedFactor() const {
    return speedFactorForValue(value_);
}

double BLCustomSliderView::speedFactorForValue(double v) {
    // The speed tools' engine side reads the same scale.
    return speed_scale::factorAt(v);
}

QRectF BLCustomSliderView::workingRect() const {
    return QRectF(rect()).adjusted(10, 2, -10, -2);
}

QRectF BLCustomSliderView::scaleStrip() const {
    const QRectF r = workingRect();
    return QRectF(r.left(), r.bottom() - kStripHeight, r.width(), kStripHeight)
        .adjusted(kStripInset, kStripInset, -kStripInset, -kStripInset);
}

void BLCustomSliderView::paintEvent(QPaintEvent*) {
    // Every fifth tick carries label i / 5; with the default 26 ticks, ticks 0, 5, ..., 25 carry
    // all six labels, and major ticks past the sixth get none.
    static const std::array<const char*, 6> kLabels = {"0.1X", "1X", "2X", "5X", "10X", "100X"};
    QPainter p(this);
    const QRectF strip = scaleStrip();
    const QColor secondary = palette().color(QPalette::PlaceholderText);

    p.fillRect(QRectF(strip.left(), strip.center().y() - 1, strip.width(), 1), secondary);

    const int count = numberOfTickMarks_;
    // Ticks spread evenly from edge to edge: 26 ticks on a 250 px strip sit 10 px apart. With
    // fewer than two, every tick sits at the left edge.
    const double spacing = count > 1 ? strip.width() / (count - 1) : 0.0;
    p.setFont(partFont(9));
    for (int i = 0; i < count; ++i) {
        const double x = strip.left() + i * spacing;
        if (i % 5 == 0) {
            p.fillRect(QRectF(x, strip.top(), 1, strip.height()), secondary);
            const std::size_t label = std::size_t(i / 5);
            if (label < kLabels.size()) {
                // The label box is 41 px wide, centred on the tick, and lifted by the strip's
                // height less 2, so the text sits above the strip.
                const QRectF box = QRectF(x - 20, strip.top(), 41, strip.height())
                                       .translated(0, -(strip.height() - 2));
                p.setPen(palette().color(QPalette::WindowText));
                p.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                           QString::fromLatin1(kLabels[label]));
            }
        } else {
            p.fillRect(QRectF(x, strip.top() + 5, 1, strip.height() - 10), secondary);
        }
    }

    const double span = maxValue_ - minValue_;
    const double x = strip.left() + (span > 0 ? strip.width() * (value_ / span) : 0.0);
    if (std::isfinite(x)) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath knob;
        knob.addRoundedRect(QRectF(x - 2, strip.top(), 4, strip.height()), 2, 2);
        p.fillPath(knob, kKnobColor);
    }
}

// Only this path tells the delegate; setValue stays silent.
void BLCustomSliderView::setValueFromUser(double v) {
    setValue(v);
    if (delegete_) delegete_->customSliderSpeedChanged(speedFactor());
}

void BLCustomSliderView::setValueFromPointer(double x) {
    const QRectF strip = scaleStrip();
    // A strip with no width gives no position, so the press is ignored.
    if (strip.width() <= 0) return;
    // The pointer's offset across the strip scales to the value range: with a range of 0..100, a
    // point 50 px into a 200 px strip gives 25.
    setValueFromUser((x - strip.left()) / strip.width() * (maxValue_ - minValue_));
}

void BLCustomSliderView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Every button's press is accepted here, so none reaches the parent; only the left button
    // moves the value.
    if (event->button() == Qt::LeftButton) setValueFromPointer(event->position().x());
}

void BLCustomSliderView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() & Qt::LeftButton) setValueFromPointer(event->position().x());
}

void BLCustomSliderView::keyPressEvent(QKeyEvent* event) {
    // One arrow press moves one tick: with the defaults, 100 / 25 = 4. With fewer than two ticks
    // the step is 0, but the delegate is still told.
    const double tick =
        numberOfTickMarks_ > 1 ? (maxValue_ - minValue_) / (numberOfTickMarks_ - 1) : 0.0;
    switch (event->key()) {
        case Qt::Key_Left:
            setValueFromUser(value_ - tick);
            break;
        case Qt::Key_Right:
            setValueFromUser(value_ + tick);
            break;
        case Qt::Key_Home:
            setValueFromUser(minValue_);
            break;
        case Qt::Key_End:
            setValueFromUser(maxValue_);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace brindle
