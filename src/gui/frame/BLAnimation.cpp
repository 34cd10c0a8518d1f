#include "BLAnimation.h"

#include "BLProgressView.h"

namespace brindle {

BLAnimation::BLAnimation(BLProgressView* view) : QVariantAnimation(view), view_(view) {
    setStartValue(0.0);
    setEndValue(1.0);
    setDuration(800);
    setEasingCurve(QEasingCurve::InOutCubic);
    setLoopCount(-1);
}

void BLAnimation::updateCurrentValue(const QVariant& value) {
    const float p = value.toFloat();
    // One step below pi in single precision, as the ring has always turned.
    const float kPi = 3.1415925f;
    view_->setRotationAngle(p * kPi + p * kPi);
}

}  // namespace brindle
