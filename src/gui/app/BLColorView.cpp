#include "BLColorView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "BLTableCellView.h"

namespace brindle {

BLColorView::BLColorView(QWidget* parent) : QWidget(parent) {}

void BLColorView::setColor(const QColor& colour) {
    color_ = colour;
    update();
}

void BLColorView::setHasLine(bool on) {
    hasLine_ = on;
    update();
}

void BLColorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    if (hasLine_)
        painter.fillRect(QRect(width() - 1, 0, 1, height()), sidebar_colours::selection());
}

void BLColorView::mousePressEvent(QMouseEvent* event) {
    // The window manager moves the window; only a press on the view itself
    // (its children take their own clicks) starts it.
    if (isCanMoveWindow_ && event->button() == Qt::LeftButton && window()->windowHandle()) {
        if (window()->windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace brindle
