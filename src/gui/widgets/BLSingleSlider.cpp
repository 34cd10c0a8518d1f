/*
 * A horizontal QSlider that carries a double value over an integer grid of positions and paints
 * its own bar, ticks and knob. Holder calls (setMinValue, setMaxValue, setDoubleValue, tick
 * settings) set `syncing_` while they move the integer position, so `onPositionChanged` does not
 * re-derive the double from the rounded position. Every user event runs inside a `UserScope`, and
 * only changes made while `userEvents_` is above zero reach the delegate. The grid is rebuilt
 * whenever the tick settings change, and the value is then placed again on the new grid.
 */
#include "BLSingleSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

const QColor kKnobRing = QColor::fromRgbF(65 / 255.0f, 161 / 255.0f, 193 / 255.0f, 0.5f);

// Marks a user event for its whole handling, so the value changes it causes
// reach the delegate and a holder's do not.
class UserScope {
  public:
    // Counts rather than flags, so a nested event still leaves the depth above zero until the
    // outer one ends.
    explicit UserScope(int& depth) : depth_(depth) { ++depth_; }
    ~UserScope() { --depth_; }
    UserScope(const UserScope&) = delete;
    UserScope& operator=(const UserScope&) = delete;

  private:
    int& depth_;
};

// The application style's slider with a knob large enough for its inner dot,
// so the drawn knob and the part the style hit-tests are the same.
class KnobStyle : public QProxyStyle {
  public:
    // The style hit-tests and lays out the handle with these metrics, so a press on the painted
    // knob lands on the style's handle.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderLength || metric == PM_SliderControlThickness)
            return BLSingleSlider::kKnobSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

BLSingleSlider::BLSingleSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    auto* knobStyle = new KnobStyle;
    // The widget does not own a style given to setStyle; parenting it here deletes it with the
    // slider.
    knobStyle->setParent(this);
    setStyle(knobStyle);
    rebuildGrid();
    connect(this, &QAbstractSlider::valueChanged, this, &BLSingleSlider::onPositionChanged);
}

int BLSingleSlider::gridSteps() const {
    // With only tick values, one position per tick: 5 ticks give steps 0..4.
    if (ticksOnly_ && numberOfTickMarks_ >= 2) return numberOfTickMarks_ - 1;
    return kFineSteps;
}

double BLSingleSlider::valueForPosition(int position) const {
    // A lone tick sits in the middle, and every position maps to it.
    if (ticksOnly_ && numberOfTickMarks_ == 1) return (minValue_ + maxValue_) / 2;
    // Example: range 0..10 with 5 ticks only, position 3 gives 10 * 3 / 4 = 7.5.
    return minValue_ + (maxValue_ - minValue_) * position / gridSteps();
}

int BLSingleSlider::positionForValue(double v) const {
    const double span = maxValue_ - minValue_;
    // A zero span (min equal to max) puts every value at position 0.
    if (!(span > 0)) return 0;
    const double fraction = std::clamp((v - minValue_) / span, 0.0, 1.0);
    // Example, same 5-tick grid: 6.4 gives fraction 0.64, 0.64 * 4 = 2.56, rounded to position 3.
    return int(std::lround(fraction * gridSteps()));
}

void BLSingleSlider::rebuildGrid() {
    const int steps = gridSteps();
    // setRange can clamp the integer value and emit valueChanged; syncing keeps that from
    // overwriting the double value.
    syncing_ = true;
    setRange(0, steps);
    // Keys move one tick when there are ticks, else a hundredth of the range.
    const int single = numberOfTickMarks_ >= 2 ? std::max(1, steps / (numberOfTickMarks_ - 1))
                                               : std::max(1, steps / 100);
    // With ticks only, steps equals ticks minus one, so a key moves one position; fine grid with 5
    // ticks: 10000 / 4 = 2500; no ticks: 100.
    setSingleStep(single);
    // For a 5-tick only grid, 4 / 10 is 0, so the page step falls back to one tick.
    setPageStep(std::max(single, steps / 10));
    syncing_ = false;
    // Places the kept double value on the new grid, snapping it to a tick if needed.
    setDoubleValue(doubleValue_);
}

// A span too wide for a double would turn every position into infinity.
void BLSingleSlider::setMinValue(double v) {
    if (!std::isfinite(v) || !std::isfinite(maxValue_ - v)) return;
    minValue_ = v;
    // Raising the maximum keeps min no greater than max.
    maxValue_ = std::max(maxValue_, minValue_);
    // Re-clamps the current value into the new range.
    setDoubleValue(doubleValue_);
}

void BLSingleSlider::setMaxValue(double v) {
    if (!std::isfinite(v) || !std::isfinite(v - minValue_)) return;
    maxValue_ = v;
    minValue_ = std::min(minValue_, maxValue_);
    setDoubleValue(doubleValue_);
}

void BLSingleSlider::setDoubleValue(double v) {
    if (!std::isfinite(v)) return;
    double next = std::clamp(v, minValue_, maxValue_);
    const int position = positionForValue(next);
    // Snapped to the tick value, so the stored double matches what the position shows: 6.4 becomes
    // 7.5 in the example above.
    if (ticksOnly_) next = valueForPosition(position);
    syncing_ = true;
    setValue(position);
    syncing_ = false;
    // The signal fires only on a real change, so repeated calls with the same value are quiet.
    if (next != doubleValue_) {
        doubleValue_ = next;
        emit doubleValueChanged(doubleValue_);
    }
    update();
}

void BLSingleSlider::setNumberOfTickMarks(int count) {
    // Negative counts are treated as no ticks.
    numberOfTickMarks_ = std::max(count, 0);
    rebuildGrid();
}

void BLSingleSlider::setAllowsTickMarkValuesOnly(bool only) {
    ticksOnly_ = only;
    rebuildGrid();
}

void BLSingleSlider::onPositionChanged(int position) {
    if (syncing_) return;
    // The delegate is told on every user-driven position change, even when the double did not
    // change.
    const double next = valueForPosition(position);
    if (next != doubleValue_) {
        doubleValue_ = next;
        emit doubleValueChanged(doubleValue_);
    }
    if (userEvents_ > 0 && delegete_) delegete_->singleSliderValueChanged(doubleValue_, this);
}

QRectF BLSingleSlider::barRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRectF groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    // Centred on the widget's height whatever vertical place the style gave the groove.
    groove.moveCenter(QPointF(groove.center().x(), height() / 2.0));
    return groove;
}

QRectF BLSingleSlider::knobRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRectF handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // A square as wide as the style's handle, centred on the bar.
    QRectF knob(0, 0, handle.width(), handle.width());
    knob.moveCenter(QPointF(handle.center().x(), barRect().center().y()));
    return knob;
}

double BLSingleSlider::xForValue(double v) const {
    const QRectF bar = barRect();
    const double knobWidth = knobRect().width();
    const double span = maxValue_ - minValue_;
    const double fraction = span > 0 ? std::clamp((v - minValue_) / span, 0.0, 1.0) : 0.0;
    // The knob centre travels from half a knob inside each end. Example: bar 0..221, knob 21,
    // travel 200; a quarter of the range gives 10.5 + 50 = 60.5.
    return bar.left() + knobWidth / 2 + fraction * (bar.width() - knobWidth);
}

void BLSingleSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    const QRectF knob = knobRect();
    const double y = bar.center().y();

    if (numberOfTickMarks_ > 0) {
        const QColor tickColor = palette().color(QPalette::PlaceholderText);
        const double top = knob.bottom() + 1;
        for (int i = 0; i < numberOfTickMarks_; ++i) {
            // Tick values are spaced evenly over the range, a single tick in the middle, as in
            // valueForPosition.
            const double v = numberOfTickMarks_ == 1 ? (minValue_ + maxValue_) / 2
                                                     : minValue_ + (maxValue_ - minValue_) * i /
                                                                       (numberOfTickMarks_ - 1);
            // A 1 px wide, 4 px tall mark just under the knob, at the knob centre's x for that
            // value.
            p.fillRect(QRectF(std::round(xForValue(v)) - 0.5, top, 1, 4), tickColor);
        }
    }

    // The bar spans only the knob centre's travel, not the full groove.
    p.fillRect(QRectF(bar.left() + knob.width() / 2, y - 1, bar.width() - knob.width(), 2),
               Qt::red);

    // With a 21 px knob the ring is 17 px and the dot 9 px wide.
    const QRectF ring = knob.adjusted(2, 2, -2, -2);
    const QRectF dot = ring.adjusted(4, 4, -4, -4);
    const double radius = ring.width() / 2;
    QPainterPath ringPath;
    ringPath.addRoundedRect(ring, radius, radius);
    p.fillPath(ringPath, kKnobRing);
    // A knob too small for the inner inset leaves no dot to draw.
    if (dot.width() > 0) {
        QPainterPath dotPath;
        dotPath.addRoundedRect(dot, radius, radius);
        // Red while the knob is held, green otherwise.
        p.fillPath(dotPath, isSliderDown() ? QColor(Qt::red) : QColor(Qt::green));
    }
}

void BLSingleSlider::mousePressEvent(QMouseEvent* event) {
    UserScope scope(userEvents_);
    // Right clicks and presses already on the knob go straight to QSlider.
    if (event->button() == Qt::LeftButton && !knobRect().contains(event->position())) {
        // A click on the bar puts the knob there, and the knob then follows the
        // pointer as if it had been grabbed.
        const QRectF bar = barRect();
        const double knobWidth = knobRect().width();
        const double travel = bar.width() - knobWidth;
        if (travel > 0) {
            const double fraction =
                std::clamp((event->position().x() - bar.left() - knobWidth / 2) / travel, 0.0, 1.0);
            // The same mapping as xForValue, inverted; with tracking on this emits valueChanged
            // inside the user scope, so the delegate is told.
            setSliderPosition(int(std::lround(fraction * gridSteps())));
        }
        // If the knob still is not under the pointer (a press off the bar or with no travel), the
        // press stops here and QSlider's own page stepping never runs.
        if (!knobRect().contains(event->position())) {
            event->accept();
            return;
        }
    }
    QSlider::mousePressEvent(event);
}

void BLSingleSlider::mouseMoveEvent(QMouseEvent* event) {
    UserScope scope(userEvents_);
    QSlider::mouseMoveEvent(event);
}

void BLSingleSlider::mouseReleaseEvent(QMouseEvent* event) {
    UserScope scope(userEvents_);
    QSlider::mouseReleaseEvent(event);
    // Repaints so the dot loses the pressed colour.
    update();
}

void BLSingleSlider::keyPressEvent(QKeyEvent* event) {
    // Keys and wheel also run in a user scope, so their changes reach the delegate like drags do.
    UserScope scope(userEvents_);
    QSlider::keyPressEvent(event);
}

void BLSingleSlider::wheelEvent(QWheelEvent* event) {
    UserScope scope(userEvents_);
    QSlider::wheelEvent(event);
}

}  // namespace brindle
