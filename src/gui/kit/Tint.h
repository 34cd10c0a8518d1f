#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace brindle {

// Template pictures: a shape whose alpha is what counts, painted in one
// colour so it follows the look and the theme. Every tinted picture of the
// window comes from here.
enum class TintLaying {
    // The colour laid over the shape, which keeps its own alpha.
    OverShape,
    // The colour alone, seen through the shape (a translucent colour stays
    // translucent).
    ThroughShape,
};

// `shape` painted in `colour`.
QImage tinted(const QImage& shape, const QColor& colour,
              TintLaying laying = TintLaying::OverShape);

// `shape` drawn at `size` (device-independent, at `ratio`) and painted in
// `colour`: made once per icon, size, ratio, colour and laying, so a repaint
// is a lookup.
QPixmap tintedPixmap(const QIcon& shape, const QSize& size, qreal ratio, const QColor& colour,
                     TintLaying laying = TintLaying::OverShape);

}  // namespace brindle
