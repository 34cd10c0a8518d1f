/*
 * tinted fills a premultiplied copy of the shape with the colour, using a composition mode that
 * keeps only the shape's coverage. tintedPixmap renders an icon at a size and ratio, tints it and
 * caches the result under a key built from every input.
 */
#include "Tint.h"

#include <QCache>
#include <QPainter>

namespace brindle {

QImage tinted(const QImage& shape, const QColor& colour, TintLaying laying) {
    QImage picture = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    // SourceAtop keeps the shape's alpha and replaces its colour. SourceIn scales the colour by
    // the shape's alpha, so the colour's own alpha multiplies in.
    painter.setCompositionMode(laying == TintLaying::OverShape
                                   ? QPainter::CompositionMode_SourceAtop
                                   : QPainter::CompositionMode_SourceIn);
    // The fill uses the picture's logical size, so a 64 x 64 picture at ratio 2 is filled as 32 x
    // 32, which covers it all.
    painter.fillRect(QRectF(QPointF(0, 0), picture.deviceIndependentSize()), colour);
    return picture;
}

QPixmap tintedPixmap(const QIcon& shape, const QSize& size, qreal ratio, const QColor& colour,
                     TintLaying laying) {
    // A few hundred small pictures at most: every icon in each look and theme.
    // The window's thread alone paints.
    static QCache<QString, QPixmap> made(512);
    // cacheKey identifies the icon's contents. Each other input is part of the key too, so
    // changing any of them makes a new picture.
    const QString key = QStringLiteral("%1 %2x%3@%4 %5 %6")
                            .arg(shape.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(colour.rgba())
                            .arg(int(laying));
    if (const QPixmap* known = made.object(key)) return *known;
    const QPixmap picture =
        QPixmap::fromImage(tinted(shape.pixmap(size, ratio).toImage(), colour, laying));
    // The cache owns the new pixmap and may evict older entries once 512 are held, since each
    // costs 1 by default.
    made.insert(key, new QPixmap(picture));
    return picture;
}

}  // namespace brindle
