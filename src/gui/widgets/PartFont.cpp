/*
 * Builds the media widgets' font from the application font with a family fallback list, pixel size
 * and weight.
 */
#include "PartFont.h"

#include <QGuiApplication>

namespace brindle {

QFont partFont(int pixelSize, bool bold) {
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Helvetica"), font.family()});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace brindle
