/*
 * Draws a label with a one-pixel rounded border whose colour lies 35 percent of the way from the
 * palette's window colour toward its text colour, scaled by the text colour's alpha.
 */
#include "SlotField.h"

#include <QPainter>

#include <cmath>

namespace brindle {

SlotField::SlotField(QWidget* parent) : QLabel(parent) {
    setFrameShape(QFrame::NoFrame);
    setMargin(4);
}

QColor SlotField::borderColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const double a = 0.35 * text.alphaF();
    // Each channel moves from the window's value toward the text's: with opaque black text on a
    // white window, 255 + 0.35 × (0 − 255) rounds to 166.
    auto mix = [a](int over, int under) { return int(std::lround(under + a * (over - under))); };
    return QColor(mix(text.red(), window.red()), mix(text.green(), window.green()),
                  mix(text.blue(), window.blue()));
}

void SlotField::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

}  // namespace brindle
