/*
 * Draws the progress ring, centred in the widget: a faint full track with a red arc for the value,
 * or, in indeterminate mode, a dashed red ring turned by the rotation angle. Each setter stores
 * its value and schedules a repaint. `startTurning` enters dashed mode and starts the owned
 * animation. `stopTurning` stops that animation if it is running and leaves dashed mode.
 */
#include "BLProgressView.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "BLAnimation.h"

namespace brindle {

BLProgressView::BLProgressView(QWidget* parent)
    : QWidget(parent), anmation_(new BLAnimation(this)) {}

void BLProgressView::setValue(double value) {
    value_ = value;
    update();
}

void BLProgressView::setIndeterminate(bool on) {
    indeterminate_ = on;
    update();
}

void BLProgressView::setRotationAngle(float radians) {
    rotationAngle_ = radians;
    update();
}

void BLProgressView::startTurning() {
    setIndeterminate(true);
    anmation_->start();
}

void BLProgressView::stopTurning() {
    // Stops the animation only while it runs, so calling this when nothing turns just clears
    // dashed mode.
    if (anmation_->state() == QAbstractAnimation::Running) anmation_->stop();
    setIndeterminate(false);
}

void BLProgressView::paintEvent(QPaintEvent*) {
    // The ring fits the shorter side and sits inside an inset of a sixth of it. For a 120×90
    // widget, s = 90 and the inset is 15, so the ring is 60×60 at (45, 15) and the line is 18
    // wide.
    const double s = std::min(width(), height());
    const double inset = s / 6.0;
    const QRectF ring((width() - s) / 2.0 + inset, (height() - s) / 2.0 + inset, s - 2 * inset,
                      s - 2 * inset);
    const double lineWidth = (2.0 * s / 6.0) * 0.6;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ringColor(), lineWidth, Qt::SolidLine, Qt::RoundCap);
    if (indeterminate_) {
        p.translate(ring.center());
        // Converts radians to degrees. The sign makes a growing angle turn the ring
        // counter-clockwise on screen.
        p.rotate(-rotationAngle_ * 180.0 / M_PI);
        p.translate(-ring.center());
        // Qt's dash lengths count in line widths, as the pattern is given.
        pen.setDashPattern({0.8, 2.0});
        p.setPen(pen);
        p.drawEllipse(ring);
        return;
    }
    QPen track(trackColor(), lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(track);
    p.drawEllipse(ring);
    // The span is in sixteenths of a degree: a value of 0.25 gives −1440, a quarter turn ending at
    // 3 o'clock.
    p.setPen(pen);
    // From the top, clockwise: Qt's angles run counter-clockwise from 3 o'clock.
    p.drawArc(ring, 90 * 16, int(std::lround(-value_ * 360.0 * 16.0)));
}

}  // namespace brindle
