#include "BLPlayerTopView.h"

#include <QChildEvent>
#include <QPainter>

#include "BLPlayerCropView.h"

namespace brindle {

BLPlayerTopView::BLPlayerTopView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

BLPlayerCropView* BLPlayerTopView::cView() {
    if (!cView_) {
        cView_ = new BLPlayerCropView(this);
        layOut();
        cView_->show();
    }
    cView_->raise();
    return cView_;
}

void BLPlayerTopView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Qt::black);
}

void BLPlayerTopView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void BLPlayerTopView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildPolished) layOut();
}

void BLPlayerTopView::layOut() {
    // The overlay first: it reads the player view's picture place in its own
    // coordinates when the player view reports a new one.
    if (cView_) cView_->setGeometry(rect());
    const int inset = int(BLPlayerCropView::kHandleSize);
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w == cView_ || w->isWindow()) continue;
        w->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    }
}

}  // namespace brindle
