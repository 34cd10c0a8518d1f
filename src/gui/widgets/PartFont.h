#pragma once

#include <QFont>
#include <QString>

namespace brindle {

// The media widgets' text: "Arial", else "Helvetica", else the system font,
// sized in logical pixels as the drawings are.
QFont partFont(int pixelSize, bool bold = false);

}  // namespace brindle
