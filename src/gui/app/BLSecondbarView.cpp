/*
 * Paints the bar as one solid fill of its background colour; each colour change schedules a
 * repaint.
 */
#include "BLSecondbarView.h"

#include <QPainter>

namespace brindle {

BLSecondbarView::BLSecondbarView(QWidget* parent) : QWidget(parent) {}

void BLSecondbarView::setBgcolor(const QColor& colour) {
    bgcolor_ = colour;
    update();
}

void BLSecondbarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), bgcolor_);
}

}  // namespace brindle
