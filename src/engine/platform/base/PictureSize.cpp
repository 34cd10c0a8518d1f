/*
 * Sizes of written pictures. For example, evenPixels(101.0) rounds 50.5 to 51, giving 102.
 * fitWithin takes the smallest ratio, capped at 1, so 400x200 within 100x0 becomes 100x50.
 */
#include "PictureSize.h"

#include <algorithm>
#include <cmath>

namespace brindle {

int evenPixels(double pixels) {
    return std::max(2, static_cast<int>(std::lround(pixels / 2.0)) * 2);
}

QSize evenSize(const QSizeF& size) {
    return QSize(evenPixels(size.width()), evenPixels(size.height()));
}

QSize fitWithin(const QSizeF& picture, const QSizeF& maximum) {
    double s = 1.0;
    if (maximum.width() > 0) s = std::min(s, maximum.width() / picture.width());
    if (maximum.height() > 0) s = std::min(s, maximum.height() / picture.height());
    return QSize(std::max(1, int(std::lround(picture.width() * s))),
                 std::max(1, int(std::lround(picture.height() * s))));
}

}  // namespace brindle
