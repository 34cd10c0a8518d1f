/*
 * Builds a sidebar entry with a fresh identity and, for a non-null image, an icon prepared for the
 * current presentation. Classic passes the image and tint to tinted(). Navigation redraws it
 * untinted into a transparent square of 32 x 32 points at the image's own device pixel ratio.
 */
#include "BLModuleTool.h"

#include <QPainter>

#include "Presentation.h"
#include "Tint.h"

namespace brindle {

BLModuleTool::BLModuleTool(const QImage& image, std::optional<QString> title, const QColor& tint)
    : id_(QUuid::createUuid()), title_(std::move(title)) {
    if (!image.isNull()) icon_ = prepareIcon(image, tint);
}

QImage BLModuleTool::prepareIcon(const QImage& image, const QColor& tint) {
    const qreal ratio = image.devicePixelRatio();
    if (currentPresentation() == Presentation::Classic) return tinted(image, tint);
    // At ratio 2 the square is 64 x 64 pixels, which still reports as 32 x 32 points.
    const int side = qRound(32 * ratio);
    QImage scaled(side, side, QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(ratio);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode copies the image's pixels, alpha included, over the transparent fill instead of
    // blending with it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(0, 0, 32, 32), image);
    return scaled;
}

}  // namespace brindle
