#pragma once

#include <QSize>
#include <QSizeF>

namespace brindle {

// The sizes written pictures take. Anything that tells the user how large a
// written picture will be asks these, so the text and the file agree.

// The nearest even number of pixels, at least 2: encoders need even sizes for
// 4:2:0 chroma. Halfway values round away from zero.
int evenPixels(double pixels);
// Both sides through evenPixels: the size an encoded movie's picture takes.
QSize evenSize(const QSizeF& size);

// A picture of `picture` shrunk to fit within `maximum` with its aspect kept,
// never enlarged; a side of `maximum` that is not above 0 sets no limit.
// Whole pixels (nearest), at least 1 each: the size of a still image.
QSize fitWithin(const QSizeF& picture, const QSizeF& maximum);

}  // namespace brindle
