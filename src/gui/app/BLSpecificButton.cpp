/*
 * Paints a checkable module button. A checked button first gets a translucent dark rounded fill.
 * Navigation then lets QPushButton paint over that fill. Classic draws the tinted icon inside
 * imageRect and the text in the tint colour, centred in titleRect.
 */
#include "BLSpecificButton.h"

#include <QPainter>
#include <QPainterPath>

#include "PartFont.h"
#include "Presentation.h"
#include "Tint.h"

namespace brindle {

namespace {
constexpr int imageBox = 30;
constexpr int titleHeight = 12;
}  // namespace

BLSpecificButton::BLSpecificButton(QWidget* parent)
    : QPushButton(parent), tintColor_(QColor::fromRgbF(0.98f, 0.98f, 0.98f)) {
    setCheckable(true);
    setFont(partFont(10));
}

void BLSpecificButton::setTintColor(const QColor& colour) {
    tintColor_ = colour;
    update();
}

QRect BLSpecificButton::imageRect() const {
    // Worked: width 80 gives a 30-point box at x 25, shrunk by 4 on each side to 22 x 22 at (29,
    // 4).
    return QRect((width() - imageBox) / 2, 0, imageBox, imageBox).adjusted(4, 4, -4, -4);
}

QRect BLSpecificButton::titleRect() const {
    // The line starts at y 30 and moves up to y 26, right where the inset picture box ends.
    return QRect(0, imageBox, width(), titleHeight).translated(0, -4);
}

QRect BLSpecificButton::onFillRect() const {
    return rect().adjusted(6, 0, -6, 0);
}

void BLSpecificButton::paintEvent(QPaintEvent* event) {
    if (isChecked()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(onFillRect()), 6, 6);
        // Black at alpha 0.12 x 255, rounded to 31.
        p.fillPath(path, QColor(0, 0, 0, qRound(0.12 * 255)));
    }
    // The checked fill above is drawn in both looks; only classic goes on to paint picture and
    // title itself.
    if (currentPresentation() != Presentation::Classic) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QIcon picture = icon();
    if (!picture.isNull()) {
        const QRect target = imageRect();
        // Scaled down to fit, never up, keeping its proportions.
        const QPixmap image =
            tintedPixmap(picture, target.size(), devicePixelRatio(), tintColor_);
        QSizeF size = image.deviceIndependentSize();
        // Worked: a 10 x 40 picture in a 22 x 22 box is bounded to 10 x 22, then scaled to 5.5 x
        // 22. A 44 x 44 picture ends at 22 x 22.
        size.scale(QSizeF(target.size()).boundedTo(size), Qt::KeepAspectRatio);
        QRectF placed(QPointF(0, 0), size);
        // The scaled picture is centred in the box, so any spare width or height is shared equally
        // on both sides.
        placed.moveCenter(QRectF(target).center());
        p.drawPixmap(placed, image, QRectF(image.rect()));
    }
    p.setFont(font());
    p.setPen(tintColor_);
    p.drawText(titleRect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace brindle
