#pragma once

#include <QColor>
#include <QPalette>

namespace brindle {

// Light and dark looks of the window, as Fusion palettes: Qt 6.4 offers no
// colour-scheme switch of its own.
namespace appearance {

// The navigation look's window background: white in light, 31/32/32 in dark.
QColor windowBackground(bool dark);

QPalette lightPalette();
QPalette darkPalette();
// A palette is dark when its window is darker than its text.
bool isDark(const QPalette& palette);

// The start of the navigation look: Fusion over the platform's palette, its
// window background set to the look's own.
void startNavigation();
// The classic look: Fusion, light whatever the system says.
void startClassic();
// Light becomes dark and dark becomes light; not remembered across runs.
void toggle();

}  // namespace appearance
}  // namespace brindle
