/*
 * Sets up the application's look. Every start function first switches to Qt's Fusion style, then
 * installs one of two fixed palettes or keeps the current palette with only its window colour
 * replaced. Darkness is judged by comparing the lightness of the window colour with that of the
 * text colour, and toggle uses that test to swap to the opposite fixed palette. The window
 * background for each scheme comes from a single function, so the fixed palettes and the kept
 * palette agree on it.
 */
#include "Appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace brindle::appearance {

// Both fixed palettes and startNavigation take the window colour from here, so the two schemes
// keep one background each.
QColor windowBackground(bool dark) {
    return dark ? QColor(31, 32, 32) : QColor(Qt::white);
}

namespace {

// Writes the colour into the Active, Inactive and Disabled groups together; a later setColor on
// one group overrides only that group.
void setAllGroups(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    palette.setColor(QPalette::All, role, colour);
}

// The style is replaced only when its name is not already fusion, compared without case, so a
// second start call does not create a new style object.
void useFusion() {
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

}  // namespace

QPalette lightPalette() {
    QPalette p;
    setAllGroups(p, QPalette::Window, windowBackground(false));
    setAllGroups(p, QPalette::WindowText, QColor(0, 0, 0, 217));
    setAllGroups(p, QPalette::Base, Qt::white);
    setAllGroups(p, QPalette::AlternateBase, QColor(244, 245, 245));
    setAllGroups(p, QPalette::Text, QColor(0, 0, 0, 217));
    setAllGroups(p, QPalette::Button, QColor(246, 246, 246));
    setAllGroups(p, QPalette::ButtonText, QColor(0, 0, 0, 217));
    setAllGroups(p, QPalette::BrightText, Qt::white);
    setAllGroups(p, QPalette::Light, Qt::white);
    setAllGroups(p, QPalette::Midlight, QColor(227, 227, 227));
    setAllGroups(p, QPalette::Mid, QColor(160, 160, 160));
    setAllGroups(p, QPalette::Dark, QColor(120, 120, 120));
    setAllGroups(p, QPalette::Shadow, QColor(0, 0, 0, 80));
    setAllGroups(p, QPalette::Highlight, QColor(0, 122, 255));
    setAllGroups(p, QPalette::HighlightedText, Qt::white);
    setAllGroups(p, QPalette::Link, QColor(0, 104, 218));
    setAllGroups(p, QPalette::LinkVisited, QColor(85, 26, 139));
    setAllGroups(p, QPalette::ToolTipBase, QColor(255, 255, 220));
    setAllGroups(p, QPalette::ToolTipText, Qt::black);
    setAllGroups(p, QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // These come after the setAllGroups calls, which also wrote the Disabled group; in the reverse
    // order the dimmed text colours would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 0, 0, 64));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0, 64));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 64));
    return p;
}

QPalette darkPalette() {
    QPalette p;
    setAllGroups(p, QPalette::Window, windowBackground(true));
    setAllGroups(p, QPalette::WindowText, QColor(255, 255, 255, 217));
    setAllGroups(p, QPalette::Base, QColor(30, 30, 30));
    setAllGroups(p, QPalette::AlternateBase, QColor(44, 44, 46));
    setAllGroups(p, QPalette::Text, QColor(255, 255, 255, 217));
    setAllGroups(p, QPalette::Button, QColor(60, 60, 62));
    setAllGroups(p, QPalette::ButtonText, QColor(255, 255, 255, 217));
    setAllGroups(p, QPalette::BrightText, Qt::white);
    setAllGroups(p, QPalette::Light, QColor(80, 80, 82));
    setAllGroups(p, QPalette::Midlight, QColor(70, 70, 72));
    setAllGroups(p, QPalette::Mid, QColor(50, 50, 52));
    setAllGroups(p, QPalette::Dark, QColor(20, 20, 20));
    setAllGroups(p, QPalette::Shadow, QColor(0, 0, 0, 160));
    setAllGroups(p, QPalette::Highlight, QColor(10, 132, 255));
    setAllGroups(p, QPalette::HighlightedText, Qt::white);
    setAllGroups(p, QPalette::Link, QColor(65, 156, 255));
    setAllGroups(p, QPalette::LinkVisited, QColor(180, 140, 255));
    setAllGroups(p, QPalette::ToolTipBase, QColor(50, 50, 52));
    setAllGroups(p, QPalette::ToolTipText, Qt::white);
    // Secondary texts (the drop area's sentence, the sidebar's tint) read the
    // placeholder colour: without it Qt keeps a dark grey, unreadable here.
    setAllGroups(p, QPalette::PlaceholderText, QColor(255, 255, 255, 140));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 64));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 64));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 64));
    return p;
}

// For example, darkPalette has a window of (31, 32, 32) and near-white text, so it counts as dark;
// lightPalette has a white window and black text, so it does not. Alpha plays no part in
// lightness.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

// The current palette is kept and only its Window colour is replaced, with the dark or light
// background picked by how that palette reads.
void startNavigation() {
    useFusion();
    QPalette palette = QApplication::palette();
    const bool dark = isDark(palette);
    palette.setColor(QPalette::All, QPalette::Window, windowBackground(dark));
    QApplication::setPalette(palette);
}

void startClassic() {
    useFusion();
    QApplication::setPalette(lightPalette());
}

// The choice follows the palette currently in use. After startNavigation this may be the system
// palette, so the first toggle goes by the system's own darkness.
void toggle() {
    QApplication::setPalette(isDark(QApplication::palette()) ? lightPalette() : darkPalette());
}

}  // namespace brindle::appearance
