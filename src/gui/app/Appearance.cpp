/*
 * Builds the application's colour palettes and applies them app-wide on the Fusion style. Each
 * look is a Look of seventeen colours that paletteOf turns into a QPalette. isDark tells the looks
 * apart by comparing window and text lightness. startNavigation keeps the current palette and only
 * swaps its window colour. startClassic always starts light, and toggle switches between the two
 * full palettes.
 */
#include "Appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace brindle::appearance {

QColor windowBackground(bool dark) {
    return dark ? QColor(31, 32, 32) : QColor(Qt::white);
}

namespace {

void useFusion() {
    // Comparing the name case-insensitively sets the style only when Fusion is not already in use.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// Every colour a look sets; roles left out keep Qt's.
struct Look {
    // lightPalette and darkPalette fill these fields by position, so reordering them silently
    // moves colours to other roles.
    QColor window, text, base, alternateBase, button, light, midlight, mid, dark, shadow, highlight,
        link, linkVisited, toolTipBase, toolTipText, placeholder, disabledText;
};

QPalette paletteOf(const Look& look) {
    QPalette p;
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, look.window},
        {QPalette::WindowText, look.text},
        {QPalette::Base, look.base},
        {QPalette::AlternateBase, look.alternateBase},
        {QPalette::Text, look.text},
        {QPalette::Button, look.button},
        {QPalette::ButtonText, look.text},
        {QPalette::BrightText, Qt::white},
        {QPalette::Light, look.light},
        {QPalette::Midlight, look.midlight},
        {QPalette::Mid, look.mid},
        {QPalette::Dark, look.dark},
        {QPalette::Shadow, look.shadow},
        {QPalette::Highlight, look.highlight},
        {QPalette::HighlightedText, Qt::white},
        {QPalette::Link, look.link},
        {QPalette::LinkVisited, look.linkVisited},
        {QPalette::ToolTipBase, look.toolTipBase},
        {QPalette::ToolTipText, look.toolTipText},
        // Secondary texts (the drop area's sentence, the sidebar's tint) read
        // this; Qt's own stays dark grey, unreadable on a dark window.
        {QPalette::PlaceholderText, look.placeholder},
    };
    for (const auto& [role, colour] : roles) p.setColor(QPalette::All, role, colour);
    // This must run after the loop above: setting All would otherwise overwrite these disabled
    // colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, look.disabledText);
    return p;
}

}  // namespace

QPalette lightPalette() {
    return paletteOf({windowBackground(false), QColor(0, 0, 0, 217), Qt::white,
                      QColor(244, 245, 245), QColor(246, 246, 246), Qt::white,
                      QColor(227, 227, 227), QColor(160, 160, 160), QColor(120, 120, 120),
                      QColor(0, 0, 0, 80), QColor(0, 122, 255), QColor(0, 104, 218),
                      QColor(85, 26, 139), QColor(255, 255, 220), Qt::black, QColor(0, 0, 0, 128),
                      QColor(0, 0, 0, 64)});
}

QPalette darkPalette() {
    return paletteOf({windowBackground(true), QColor(255, 255, 255, 217), QColor(30, 30, 30),
                      QColor(44, 44, 46), QColor(60, 60, 62), QColor(80, 80, 82),
                      QColor(70, 70, 72), QColor(50, 50, 52), QColor(20, 20, 20),
                      QColor(0, 0, 0, 160), QColor(10, 132, 255), QColor(65, 156, 255),
                      QColor(180, 140, 255), QColor(50, 50, 52), Qt::white,
                      QColor(255, 255, 255, 140), QColor(255, 255, 255, 64)});
}

// Light gives a white window against near-black text, so it is not dark. Dark gives (31, 32, 32)
// against near-white text, so it is dark.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

void startNavigation() {
    useFusion();
    QPalette palette = QApplication::palette();
    const bool dark = isDark(palette);
    // Only the window colour changes, so every other role keeps the palette already in force.
    palette.setColor(QPalette::All, QPalette::Window, windowBackground(dark));
    QApplication::setPalette(palette);
}

void startClassic() {
    useFusion();
    QApplication::setPalette(lightPalette());
}

void toggle() {
    // Replaces the whole palette, including a window colour startNavigation set, with the opposite
    // full look.
    QApplication::setPalette(isDark(QApplication::palette()) ? lightPalette() : darkPalette());
}

}  // namespace brindle::appearance
