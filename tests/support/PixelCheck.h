#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace brindle::test {

// What the widget shows, one image pixel per logical pixel.
inline QImage shot(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Antialiasing and blending leave a few levels either way.
inline bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` at `alpha` composited onto an opaque `under`.
inline QColor blend(const QColor& over, double alpha, const QColor& under) {
    const auto mix = [&](int o, int u) { return int(o * alpha + u * (1 - alpha) + 0.5); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

// The mean x (pixel centres) of the pixels of row `y` in [x0, x1) near `colour`;
// -1 when there are none.
inline double centroidX(const QImage& image, int y, int x0, int x1, const QColor& colour) {
    double sum = 0;
    int count = 0;
    for (int x = x0; x < x1; ++x) {
        if (near(image.pixelColor(x, y), colour, 40)) {
            sum += x + 0.5;
            ++count;
        }
    }
    return count ? sum / count : -1.0;
}

}  // namespace brindle::test
